#pragma once
// The synthetic phantom every test plan is built on: a water-equivalent box 50 mm wide and
// 160 mm high outlined on eleven transverse slices 5 mm apart, with its density matrices, couch,
// body model and fresh UIDs.

#include <memory>

class TCTStudy;
class TProgressBar;

// Builds the phantom; the body-model builder reports to `progress` (none allowed).
std::unique_ptr<TCTStudy> BuildPhantom(TProgressBar* progress);
