#pragma once
// What a full copy of a beam model adds to a plain copy: its measured data and configuration records.

#include "beammodel/dosimetric_data.h"
#include "beammodel/wedge_config_records.h"

#include <memory>

// Throws when the measured data cannot be copied.
void CopyMeasuredDataAndRecords(const std::unique_ptr<TDozimetrickaData>& fromData, const TKolekceZaznamu& fromRecords,
                                std::unique_ptr<TDozimetrickaData>& toData, TKolekceZaznamu& toRecords);
