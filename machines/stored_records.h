#pragma once
// Helpers shared by the stored records of machines, units, couches and boluses.

#include "core/persistent.h"

#include <string>

// Copies every item of `from` into `to` with the given copy routine, in order.
template <class T, class CopyFn>
void CopyListItems(const TVemraList& from, TVemraList& to, CopyFn copy) {
  for (const auto& item : from.items()) {
    const T* typed = dynamic_cast<const T*>(item.get());
    if (!typed) throw EVemraError("A list holds an item of an unexpected class");
    auto c = copy(*typed);
    if (!c) throw EVemraError("An item of a list could not be copied");
    to.Add(std::move(c));
  }
}

// Reads a one-byte enumeration and refuses an ordinal beyond the last value: such a byte means
// a damaged record, and the value would steer what is read next.
template <class E>
void ReadCheckedEnum(TStreamReader& F, E& e, E last, const char* what) {
  uint8_t b = uint8_t(e);
  F.read(b);
  if (b > uint8_t(last)) {
    throw EStreamError(std::string("Stored ") + what + " " + std::to_string(b) + " is not a known value");
  }
  e = E(b);
}
