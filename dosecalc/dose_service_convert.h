#pragma once
// The pieces of a plan's translation into the dose service's request that work on one beam: the
// server's beam model for it, its control points, wedge, blocks and fluence images, and the
// reading of a model's energy text. Both translations of the plan (pencil beam and Monte Carlo)
// are built from them.
//
// Service coordinates: the plan's x, and its y and z negated; angles in degrees; metersets in
// MU, or minutes for caesium and cobalt units.

#include <optional>
#include <string>
#include <vector>

#include "dosecalc/proto/dose_service.pb.h"

class TBeam;
class TFluencniMapa;

namespace dose_service {

namespace zd = zarn::dosecalc;

enum class TServerKind { PencilBeam, MonteCarlo };

// The model's energy text as a number, '.' the only decimal separator whatever the locale; none
// for a text that is no number (a comma included).
std::optional<double> EnergyOfModel(const std::string& text);

// The first model that fits the beam. Pencil beam: the beam's machine name and the unit's code.
// Monte Carlo: the unit's energy within 1e-5, and the beam's MLC with the model's leaf count.
// Throws when the search fails part-way (an energy text that is no number).
std::optional<zd::TBeamModel> FindBeamModel(const TBeam& B, const std::vector<zd::TBeamModel>& models,
                                             TServerKind kind);

// The fluence image of a control point from map FM: values as stored, or raised to at least
// 0.005 with `floor`. Throws for a map whose values do not fill its pixel rectangle.
zd::TImage2 FluenceImage(const TFluencniMapa& FM, bool floor);

// The beam's control points for the given server; in a sum plan the pencil-beam server gets the
// segment weights times the beam's fractions. Empty, after one error line, when the beam's data
// cannot be sent; empty without a line for a wedge kind the Monte-Carlo server cannot take.
std::vector<zd::TControlPoint> NaplnCPproRVQplan(TBeam& B, TServerKind kind, bool sumPlan);

// FindBeamModel as the translations call it: false, with `model` cleared, when no model fits; a
// failed search also writes one line.
bool GetBeamModelID(const TBeam& B, const std::vector<zd::TBeamModel>& models, TServerKind kind,
                    zd::TBeamModel& model);

// The wedge and the blocks of a beam as sent by both translations.
zd::TWedge_ WedgeOf(const TBeam& B);
std::vector<zd::TBlock_> BlocksOf(const TBeam& B);

}  // namespace dose_service
