#include "machines/stored_lists.h"

void ReadNestedList(TVemraList& list, const VemraClassRef& classRef, TStreamReader& F) {
  list.ClearItems();
  uint16_t count = 0;
  F.read(list.CollNum1);
  F.read(count);
  F.read(list.CollNum2);
  F.read(list.CollNum3);
  F.checkedCount(count, 2);  // every item holds at least its ObjType word
  list.items().reserve(size_t(count) + 1);
  for (int i = 0; i < count; ++i) list.Add(classRef(F));
}
