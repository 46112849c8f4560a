#pragma once
// The block-cutter file of a beam, written with the DICOM communication settings.

#include <QString>

class TBeam;

// Writes the beam's blocks as a tagged text file for a block-cutting machine into Dir (empty:
// the block-cutter directory of the communication settings), the file named from the patient's
// given name J, family name P and identification number RC. The file appears whole or not at
// all. False after one error line.
bool ExportBloku(const TBeam& Beam, const QString& J, const QString& P, const QString& RC, const QString& Dir);
