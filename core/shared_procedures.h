#pragma once
// Procedures many parts of the system share: the root of every DICOM UID the system makes and
// the fixed instance-creator UID, the version text of a program file, the length unit in one
// call, and the system's message box.

#include "core/types.h"

#include <QString>

#include <cstdint>
#include <string>

// The organisation root "2.999.7305.20261214.10101", ".2.", then the installation number in
// decimal ("0" for an installation without one). Callers append "." and the rest of the UID.
std::string UIDRoot();
// The installation's number; 0 means the installation has none.
void SetInstallationNumber(uint32_t n);
uint32_t InstallationNumber();

// "2.999.7305.20261214.10101.2": the instance creator UID of every exported object.
std::string InstanceCreatorUID();

// The version text of a file in the current directory: the project's version for this
// program's own executable, empty for any other file. A missing file gives an empty text and
// one error line.
QString GetVersion(const QString& FileName);
// The version of this project, as built.
QString ProjectVersion();

// For a length unit: units per millimetre (1.0 mm, 0.1 cm, 1/25.4 inch, the inch factor taken
// through single precision), decimals shown (0 mm, 1 cm and inch; any other unit leaves
// Decimals unchanged) and the unit's name (its field of text 1178; empty for a dose unit).
void LengthUnitInfo(TJednotky unit, double& Factor, int32_t& Decimals, QString& Name);
// The same for the length unit of the global settings; nothing is changed while there are none.
void LengthUnitInfo(double& Factor, int32_t& Decimals, QString& Name);

// Shows a modal message box through the desktop and gives its answer (6, 7 or 2); 0 after a
// failure, which writes one error line. Typ is the button set, Obr the icon, (posX, posY) the
// top-left corner or, with posY -1, the placement code posX.
int32_t VmRMessageBox(const QString& Text, const QString& Cpt, int32_t Typ, int32_t Obr, int32_t posX, int32_t posY);
