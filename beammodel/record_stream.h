#pragma once
// Stream helpers shared by the beam-model records. A field that a record always holds must be in
// the stream: a record cut short is damaged and fails, it does not load with defaults. Only the
// 32-bit markers of a record's chain of later fields may be missing at the end of the stream.

#include "core/persistent.h"
#include "core/stream.h"
#include "core/types.h"

#include <memory>
#include <vector>

namespace beammodel_stream {

[[noreturn]] void ThrowCut();

template <class T>
void Need(TStreamReader& F, T& v) {
  if (!F.read(v)) ThrowCut();
}

template <class T>
T NeedValue(TStreamReader& F) {
  T v{};
  Need(F, v);
  return v;
}

template <class E>
void NeedEnum8(TStreamReader& F, E& e) {
  if (!F.readEnum8(e)) ThrowCut();
}

inline void NeedBool(TStreamReader& F, bool& b) {
  if (!F.readBool(b)) ThrowCut();
}

inline void NeedString(TStreamReader& F, QString& s) {
  if (!F.readString(s)) ThrowCut();
}

// A curve: Int32 count, then count (x, f) pairs of Doubles; a count below 1 is an empty curve.
inline void NeedCurve(TStreamReader& F, TFunkceR& c) {
  if (!F.readArray(c)) ThrowCut();
}

// Reads a curve and drops it (a field that is still written but no longer used).
void SkipCurve(TStreamReader& F);

// Int32 presence flag of an optional sub-record: present when 1 or more.
bool NeedFlag(TStreamReader& F);
inline void WriteFlag(TStreamWriter& F, bool present) { F.write<int32_t>(present ? 1 : 0); }

// Reads a list record (its four header words must be there) into an empty list, every item made
// by T::Load. Any failure propagates: the bytes after a failed list cannot be trusted.
template <class T>
void LoadItemsOf(TVemraList& list, TStreamReader& F) {
  if (F.remaining() < 4 * sizeof(uint16_t)) ThrowCut();
  list.LoadItems(ClassRefOf<T>(), F);
}

// The same into a new list of class L.
template <class L, class T>
std::unique_ptr<L> LoadList(TStreamReader& F) {
  auto list = std::make_unique<L>();
  LoadItemsOf<T>(*list, F);
  return list;
}

// A new list of class L holding a copy of every item of `from` (T::Copy), in order; the
// collection numbers of the new list are 0.
template <class L, class T, class Src>
std::unique_ptr<L> CopyList(const Src& from) {
  auto list = std::make_unique<L>();
  for (int32_t i = 0; i < from.Count(); ++i) {
    const T* item = from.template ItemAs<T>(i);
    if (!item) throw EVemraError("A list with an empty slot cannot be copied");
    list->Add(item->Copy());
  }
  return list;
}

// Index of the first item of class T for which pred holds; -1 when none.
template <class T, class Pred>
int32_t FindIndex(const TVemraList& list, Pred pred) {
  for (int32_t i = 0; i < list.Count(); ++i) {
    if (const T* item = list.ItemAs<T>(i); item && pred(*item)) return i;
  }
  return -1;
}

}  // namespace beammodel_stream
