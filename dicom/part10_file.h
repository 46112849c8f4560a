#pragma once
// A data set wrapped as a DICOM file that media readers accept: a 128-byte preamble of zeros,
// "DICM", the file meta group in explicit VR little endian (its group length, version 00 01, the
// media storage SOP class and instance taken from the data set's own (0008,0016) and (0008,0018),
// the transfer syntax, the implementation class UID and version name this system announces on the
// network), then the data set byte for byte as it was given.

#include "dicom/byte_buffer.h"

#include <string_view>

// Throws EVemraError when the data set carries no SOP class or instance UID, or is empty.
ByteArray Part10File(ByteView dataSet, std::string_view transferSyntaxUID);
