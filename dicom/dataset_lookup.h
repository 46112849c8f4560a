#pragma once
// Finding an element by its tag in an encoded data set (implicit or explicit VR little endian),
// straight on the bytes, without a parsed model.
//
// The wanted tag is one 32-bit number, group in the low 16 bits: the element's four tag bytes read
// as a little-endian number ((0008,0018) is 00180008h, see DicomTag).
// A walk passes over every element at its level, skipping sequences whole, and enters every item it
// meets there: in a data set it finds top-level elements only; in a sequence's value it runs through
// the elements of all items in order.
// In explicit VR, an element of VR UN with undefined length holds its items in implicit VR (as
// archives write private sequences whose VR they do not know): it is measured, and skipped, as an
// implicit sequence.
// The bytes may come from a peer or a damaged file: no walk reads past their end, whatever the
// lengths say. An element or undefined-length value that runs past the end ends the walk with
// nothing found.

#include "dicom/byte_buffer.h"

#include <cstdint>
#include <string_view>

constexpr uint32_t DicomTag(uint16_t group, uint16_t element) { return uint32_t(group) | uint32_t(element) << 16; }

// The value of the first matching element, by transfer syntax; empty when there is none or the
// transfer syntax is neither implicit nor explicit VR little endian.
ByteArray ReadDCMData(ByteView dataSet, std::string_view transferSyntax, uint32_t tag);
// The offset of the first matching element's value; 0 when there is none; the data length for a
// transfer syntax other than the two little-endian ones.
size_t GetIndexDCMData(ByteView dataSet, std::string_view transferSyntax, uint32_t tag);

// Implicit VR: a matching element of length 0 (or an item) ends the search with an empty value.
ByteArray ReadDCMDataImpl(ByteView dataSet, uint32_t tag);
// Explicit VR: a matching element of length 0 is passed over and the search goes on.
ByteArray ReadDCMDataExpl(ByteView dataSet, uint32_t tag);
// Offset just behind the matching element's length field, or 0. A value that runs past the end of
// the data is written as one line to the error output and gives 0.
size_t GetIndexDCMDataImpl(ByteView dataSet, uint32_t tag);
size_t GetIndexDCMDataExpl(ByteView dataSet, uint32_t tag);

// Undefined-length values measured from the given bytes. For a sequence (bytes beginning at its first
// item): the bytes up to and including the sequence delimitation item, or the whole length when the
// data ends first. For an item (bytes beginning at its length field): 4 plus a defined length, or up
// to and including the item delimitation item; 0 when the data ends inside the item.
size_t SequenceLengthImplicit(ByteView bytes);
size_t SequenceLengthExplicit(ByteView bytes);
size_t ItemLengthExplicit(ByteView bytes);
