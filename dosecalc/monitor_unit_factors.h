#pragma once
// The factors between a beam's monitor units (or source time) and its dose: block factor, source
// decay, wedge fraction and the calibration record. Shared by the monitor-unit and beam-weight
// routines of the plan.

#include "core/types.h"

class TAbsDavka;
class TBeam;
class TKlFiltr;
class TModelZareniE;
class TModelzareniX;

namespace mu_factors {

// The beam's unit's photon (also cobalt and caesium) or electron model; none when it has another.
const TModelzareniX* PhotonModel(const TBeam& B);
const TModelZareniE* ElectronModel(const TBeam& B);
bool IsElectronBeam(const TBeam& B);
// Cobalt and caesium units are calibrated in dose per minute and set in seconds.
bool IsSource(TZareni z);
// T + (1 - T)(1 - m) with m the largest block weight and T the tray factor; 1 without blocks.
double BlockFactor(const TBeam& B, double trayFactor);
double BlockFactor(const TBeam& B);  // with the tray factor of the beam's unit
// exp(ln 2 (calibrationDate - now) / half-life) for Cs137 and Co60 (dates in days), else 1.
double DecayFactor(TZareni z, double calibrationDate, double now);
// The share of the dose given with the wedge in: TF for internal and motorised wedges, else 1.
double WedgeFraction(const TKlFiltr* w);
// The calibration record; throws "The object of the absorbed dose is not specified !" without one
// (or with its dose still unset).
const TAbsDavka& Calibration(const TAbsDavka* a);

}  // namespace mu_factors
