#pragma once
// The persistent object and list bases. Every stored object begins its record with a 16-bit
// ObjType word; a list stores four 16-bit header words and then its items' records.

#include "core/stream.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TVemraObject {
 public:
  uint16_t ObjType = 0;
  bool inicializovan = true;

  TVemraObject() = default;
  virtual ~TVemraObject() = default;
  TVemraObject(const TVemraObject&) = default;
  TVemraObject& operator=(const TVemraObject&) = default;

  // Writes the record; every subclass calls the base first, then appends its own fields.
  virtual void Save(TStreamWriter& F) const;

 protected:
  // The base loading step that every loading constructor performs first.
  void LoadBase(TStreamReader& F);
};

// Builds one object of a class from a stream (the class's loading constructor).
using VemraClassRef = std::function<std::unique_ptr<TVemraObject>(TStreamReader&)>;

template <class T>
VemraClassRef ClassRefOf() {
  return [](TStreamReader& F) -> std::unique_ptr<TVemraObject> { return T::Load(F); };
}

class TVemraList {
 public:
  uint16_t CollNum1 = 0, CollNum2 = 0, CollNum3 = 0;
  int32_t ItemIndex = -1;

  TVemraList() = default;
  virtual ~TVemraList() = default;
  TVemraList(TVemraList&&) = default;
  TVemraList& operator=(TVemraList&&) = default;

  // Reads header and items. A failure of the library's exception kind is caught: one error line,
  // the items read so far stay, inicializovan() is false. Other faults propagate.
  static std::unique_ptr<TVemraList> Load(const VemraClassRef& classRef, TStreamReader& F);
  // Reads the list record into this list and lets any failure propagate: for a list inside a
  // record, whose later bytes cannot be trusted once the list failed.
  void LoadItems(const VemraClassRef& classRef, TStreamReader& F);
  // The same, as a new list: for records whose loading constructors catch nothing, and for files
  // rewritten after reading (a half-read list written back would lose entries).
  static std::unique_ptr<TVemraList> LoadWhole(const VemraClassRef& classRef, TStreamReader& F);
  // Reads a whole collection file. A missing file is created empty. Throws on any failure.
  static std::unique_ptr<TVemraList> NacteniKolekce(const QString& fileName, const VemraClassRef& classRef);

  // Throws when the list cannot be stored (more than 65535 items or an empty slot).
  void Save(TStreamWriter& F) const;
  // Writes the list as a whole file; the old file is replaced only by a complete new one.
  void UlozeniKolekce(const QString& fileName) const;

  bool inicializovan() const { return inicializovan_; }
  uint16_t CollNum1_p() const { return CollNum1; }
  void setCollNum1_p(uint16_t v) { CollNum1 = v; }

  int32_t Count() const { return int32_t(items_.size()); }
  TVemraObject* Item(int32_t i) const { return items_.at(size_t(i)).get(); }
  template <class T>
  T* ItemAs(int32_t i) const { return dynamic_cast<T*>(Item(i)); }
  void Add(std::unique_ptr<TVemraObject> item) { items_.push_back(std::move(item)); }
  void Insert(int32_t i, std::unique_ptr<TVemraObject> item);
  int32_t IndexOf(const TVemraObject* item) const;
  // Hands an item over to the caller, leaving no slot behind.
  std::unique_ptr<TVemraObject> Extract(int32_t i);
  void Exchange(int32_t i, int32_t j);
  std::vector<std::unique_ptr<TVemraObject>>& items() { return items_; }
  const std::vector<std::unique_ptr<TVemraObject>>& items() const { return items_; }

  // Frees item i and removes its slot, and every empty slot left earlier. Nothing for i >= Count.
  void DeleteItem(int32_t i);
  void ClearItems();
  // Frees item i and leaves an empty slot; indices of later items stay.
  void RemoveItem(int32_t i);
  // Frees the item when it is in the list; an object not in the list is left alone.
  void RemoveItem(const TVemraObject* item);

 protected:
  // Reads the list record into this list, with the failure handling of Load (for subclasses
  // whose record carries the list after fields of their own).
  void LoadInPlace(const VemraClassRef& classRef, TStreamReader& F);
  void Pack();
  bool inicializovan_ = true;
  std::vector<std::unique_ptr<TVemraObject>> items_;

 private:
  // Header and items; throws on any failure, the items read so far stay in the list.
  void ReadHeaderAndItems(const VemraClassRef& classRef, TStreamReader& F);
};

// How WriteFileAtomically puts the new file in place.
enum class TFilePlacement : uint8_t {
  Replace,    // renamed over the old file, or to a new one when there is none
  CreateNew,  // linked into place only when no file of that name exists; fails otherwise
};

// Writes bytes to a file: a temporary file of this writer's own in the same folder (a new name
// created exclusively, so a link left at some name is never followed and two writers never share
// one), synced, given the old file's access rights, then put in place, and the folder synced. A
// symbolic link at fileName stays a link: the file it points to is the one replaced. Throws
// EVemraError with the reason on failure (a disk that is full and a file beyond the process's size
// limit alike, once SIGXFSZ is ignored); the old file is untouched then and no temporary file
// stays behind. The temporary name carries this host's name and the process id: each save first
// removes the temporary files of the same target that processes of this host left when they died.
void WriteFileAtomically(const QString& fileName, const QByteArray& bytes,
                         TFilePlacement placement = TFilePlacement::Replace);
// Reads a whole file; throws EVemraError when it cannot be opened or read.
QByteArray ReadWholeFile(const QString& fileName);
