/*
 * Copies a beam model's measured data, if any, and its configuration records into another model.
 */
#include "beammodel/model_copies.h"

#include "beammodel/record_stream.h"

void CopyMeasuredDataAndRecords(const std::unique_ptr<TDozimetrickaData>& fromData, const TKolekceZaznamu& fromRecords,
                                std::unique_ptr<TDozimetrickaData>& toData, TKolekceZaznamu& toRecords) {
  // Without source data, toData keeps what it held.
  if (fromData) {
    toData = fromData->Copy();
    if (!toData) throw EVemraError("The measured data cannot be copied");
  }
  toRecords = std::move(*beammodel_stream::CopyList<TKolekceZaznamu, TZaznamKonfSvazku>(fromRecords));
}
