// The plan translated into the dose service's request, one translation per server type. A failed
// translation writes one line and gives an empty plan_id, on which the calculation stops. Either
// way a bolus or table top switched into the body model for the translation goes out again.

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/current_patient.h"
#include "core/dose_grids.h"
#include "core/error_output.h"
#include "core/numeric.h"
#include "core/patient_registry.h"
#include "core/stream.h"
#include "ct/body_model.h"
#include "ct/study.h"
#include "dosecalc/dose_service_client.h"
#include "dosecalc/dose_service_conversion.h"
#include "dosecalc/dose_service_convert.h"
#include "dosecalc/proto/dose_service.pb.h"
#include "machines/bolus.h"
#include "machines/table_top_bolus.h"
#include "machines/treatment_machine.h"
#include "machines/treatment_unit.h"
#include "plan/plan.h"

namespace zd = zarn::dosecalc;
using dose_service::TServerKind;

namespace {

// A request must stay below the 1 GiB message limit of client and servers, beams included.
constexpr uint64_t kMaxGridBytes = (uint64_t(1) << 30) - (uint64_t(64) << 20);

// Qt's toStdString gives the string's UTF-8 bytes, which the protobuf string fields carry.
std::string Utf8(const QString& s) { return s.toStdString(); }

// The service's mirrored axes; 0 - v keeps a zero positive on the wire.
double Neg(double v) { return 0.0 - v; }

// The server's models; none when the client cannot connect or the call fails.
std::vector<zd::TBeamModel> ServerModels(zd::IDoseCalcService_Client& client) {
  try {
    // Only a gRPC-based client gets an explicit connection attempt before the call; any other
    // client goes straight to ListBeamModels. A failed connect gives the empty list, which both
    // translations turn into the no-connection error.
    if (auto* base = dynamic_cast<zd::TBaseGrpcClient*>(&client); base && !base->Connect(base->ConnectTimeout()))
      return {};
    return client.ListBeamModels({});
  } catch (const std::exception&) {
    // Swallowing the exception means an unreachable server and a failing call look the same to the
    // callers: no models.
    return {};
  }
}

std::string CurrentPatientId() {
  const TDataPacienta* p = CurrentPatient();
  // Without a current patient the request carries an empty patient id rather than failing.
  return p ? Utf8(p->ID_p()) : std::string();
}

void SetPoint(zd::TPoint3& p, double x, double y, double z) {
  p.set_x(x);
  p.set_y(y);
  p.set_z(z);
}

void SetSize(zd::TSize3& s, uint32_t x, uint32_t y, uint32_t z) {
  s.set_x(x);
  s.set_y(y);
  s.set_z(z);
}

// Bytes of a grid of n.x x n.y x n.z values of `width` bytes, refused beyond the message limit.
size_t GridBytes(uint64_t nx, uint64_t ny, uint64_t nz, uint64_t width) {
  // An empty axis gives an empty grid; returning here also keeps nx * ny from being 0 as a divisor
  // below.
  if (nx == 0 || ny == 0 || nz == 0) return 0;
  const uint64_t limit = kMaxGridBytes / width;
  // The limit is divided rather than the counts multiplied, so the check itself cannot wrap. For
  // width 2 the limit is 503316480 values; with nx = ny = 512, nz may go up to 503316480 / 262144
  // = 1920.
  if (nx > limit || ny > limit / nx || nz > limit / (nx * ny))
    throw EVemraError("The density grid is too large to send");
  // Past the check the product is at most kMaxGridBytes, so it fits even a 32-bit size_t.
  return size_t(nx * ny * nz * width);
}

const TModelTela& BodyModel(const TOzarovaciPlan& plan) {
  // The plan reaches its body model only through its owning study; both must exist.
  if (!plan.Owner || !plan.Owner->ModelTela_p()) throw EVemraError("The study has no body model");
  return *plan.Owner->ModelTela_p();
}

// The pencil-beam density: raw body-model words sampled at the centres of the service voxels,
// the service's y and z running against the plan's.
void PencilBeamDensity(zd::TImage3& img, const TModelTela& model, const T3DRect& B, const T3DPointR& s,
                       const T3Dim& n, const T3DPointR& o) {
  SetPoint(*img.mutable_origin(), o.x, o.y, o.z);
  SetPoint(*img.mutable_spacing(), s.x, s.y, s.z);
  SetSize(*img.mutable_size(), n.X, n.Y, n.Z);
  // Two bytes per voxel, zero-filled; an empty axis leaves the string empty.
  std::string pixels(GridBytes(n.X, n.Y, n.Z, 2), '\0');
  size_t at = 0;
  for (uint32_t k = 0; k < n.Z; ++k) {
    // k counts down from the top of the box. With n.Z = 4 and s.z = 2.5, k = 0 samples z = LB.z +
    // 3.5 * 2.5 = LB.z + 8.75, the centre of the highest voxel. This matches the origin the caller
    // negates from LB + n * s.
    const double z = B.LB.z + (double(n.Z) - k - 0.5) * s.z;
    for (uint32_t j = 0; j < n.Y; ++j) {
      const double y = B.LB.y + (double(n.Y) - j - 0.5) * s.y;
      for (uint32_t i = 0; i < n.X; ++i, at += 2) {
        // x alone runs forward from B.LB.x.
        const uint16_t v = model.RelElHust_1000({B.LB.x + (i + 0.5) * s.x, y, z});
        // Low byte first, so the wire order does not depend on the host's byte order.
        pixels[at] = char(v & 0xFF);
        pixels[at + 1] = char(v >> 8);
      }
    }
  }
  // With an empty axis no pixels field is set at all.
  if (!pixels.empty()) img.set_pixels(std::move(pixels));
}

// The Monte-Carlo density on the plan's own grid: service voxel (i, j, k) is node
// (i, Dim.Y - 1 - j, Dim.Z - 1 - k); nodes out of the body are 0, the others at least 0.01.
void MonteCarloDensity(zd::TImage3& img, const TModelTela& model, const TVoxelField& G) {
  const double VS = G.VoxelSize;
  const T3Dim& D = G.Dim;
  // This ties the dimensions to the node array before any indexing; GetIndex results below index
  // DoseField unchecked.
  if (D.X == 0 || D.Y == 0 || D.Z == 0 || int64_t(G.DoseField.size()) != G.VoxelCount())
    throw EVemraError("The plan's dose grid has no voxels");
  // The origin is the mirrored position of the grid's last node on y and z. With Dim.Y = 100 and
  // VoxelSize 2, y = -(Orig.y + 198).
  SetPoint(*img.mutable_origin(), G.Orig.x, Neg(G.Orig.y + (double(D.Y) - 1) * VS), Neg(G.Orig.z + (double(D.Z) - 1) * VS));
  SetPoint(*img.mutable_spacing(), VS, VS, VS);
  SetSize(*img.mutable_size(), D.X, D.Y, D.Z);
  std::string pixels(GridBytes(D.X, D.Y, D.Z, 4), '\0');
  size_t at = 0;
  // k and j run downward, so the first bytes belong to the highest plan node, giving the service's
  // rising y and z.
  for (int64_t k = int64_t(D.Z) - 1; k >= 0; --k)
    for (int64_t j = int64_t(D.Y) - 1; j >= 0; --j)
      for (int64_t i = 0; i < int64_t(D.X); ++i, at += 4) {
        const int32_t node = G.GetIndex(int32_t(i), int32_t(j), int32_t(k));
        float v = 0;
        // Out-of-body nodes stay 0. Every other value is raised to at least 0.01, and the negated
        // test catches a NaN as well.
        if (G.DoseField[size_t(node)].Status != C_OutOfBody) {
          v = float(model.RelElHustLI_1000(G.GetVoxel(int32_t(i), int32_t(j), int32_t(k))) * 0.001);
          if (!(v > 0.01)) v = 0.01f;
        }
        // The float's bits go out low byte first, the same order as the pencil-beam words.
        const auto u = std::bit_cast<uint32_t>(v);
        for (int b = 0; b < 4; ++b) pixels[at + size_t(b)] = char((u >> (8 * b)) & 0xFF);
      }
  img.set_pixels(std::move(pixels));
}

// The fields both translations fill alike for a beam.
void CommonBeamFields(zd::TBeam_& out, const TBeam& B) {
  out.set_beam_id(uint32_t(B.Cislo));
  out.add_beam_energy(B.OzrJed->Energie);
  // The isocentre is mirrored on y and z like the density grids; x is kept.
  SetPoint(*out.mutable_isocenter(), B.BodCPS.x, Neg(B.BodCPS.y), Neg(B.BodCPS.z));
}

void ModifierFields(zd::TBeam_& out, const TBeam& B, bool wedge) {
  // The pencil-beam translation passes false for electron beams, so their wedge is never sent.
  if (wedge && B.Klin) *out.add_wedge() = dose_service::WedgeOf(B);
  for (auto& b : dose_service::BlocksOf(B)) *out.add_blocks() = std::move(b);
  // Only an SSD beam sends its OK value as an ssd entry.
  if (B.TechnikaOzareni == SSD) out.add_ssd(B.OK);
}

void AddControlPoints(zd::TBeam_& out, TBeam& B, TServerKind kind, bool sumPlan) {
  auto points = dose_service::NaplnCPproRVQplan(B, kind, sumPlan);
  // A beam that yields no control points fails the whole translation.
  if (points.empty()) throw EVemraError("Beam.control_points=nil");
  for (auto& p : points) *out.add_control_points() = std::move(p);
}

TBeam& BeamOf(const TOzarovaciPlan& plan, int32_t i) {
  TBeam* B = plan.Pole(i);
  // A missing beam is reported counting beams from 1.
  if (!B) throw EVemraError("Beam " + std::to_string(i + 1) + " of the plan is missing");
  // Later steps read the unit's energy, code and machine, so a beam without a unit stops here.
  if (!B->OzrJed) throw EVemraError("Beam " + std::to_string(B->Cislo) + " has no treatment unit");
  return *B;
}

// A beam without monitor units or times is not sent to the pencil-beam server.
bool HasMeterset(const TBeam& B) {
  const TMU_Cas* mu = B.MU_Time.get();
  // Any one of the four values being nonzero counts as a meterset; a missing MU_Time record counts
  // as none.
  return mu && (mu->MUo != 0 || mu->MUw != 0 || mu->Top != 0 || mu->Twg != 0);
}

}  // namespace

zd::TPlan_ TOzarovaciPlan::ConvertToPBSPplanVmr(zd::IDoseCalcService_Client& client) {
  zd::TPlan_ R;
  // Set empty first, so a throw before Nazev is written still leaves the failure marker.
  R.set_plan_id("");
  // For a sum plan, the plan's own bolus and table top are ignored; each member's are handled in
  // the loop below.
  const bool bolusOn = !Souctovy && Bolus && Bolus->Zapnuto;
  const bool tableOn = !Souctovy && TableTopBolus && TableTopBolus->Zapnuto;
  bool switchedOn = false;
  std::vector<TOzarovaciPlan*> tableMembers;
  try {
    const std::vector<zd::TBeamModel> models = ServerModels(client);
    if (models.empty()) throw EVemraError("No BeamModels, probably no connection to the server !");

    R.set_plan_id(Utf8(Nazev));
    R.set_calibration(GPU ? zd::CALIBRATION_DOSE_TO_MEDIUM : zd::CALIBRATION_DOSE_TO_WATER);
    R.set_uncertainty(zd::TUncertainty(MCparam.MCperform));
    R.mutable_patient_model()->set_patient_id(CurrentPatientId());
    if (!VoxelField) throw EVemraError("The plan has no dose grid");
    const double VS = VoxelField->VoxelSize;
    const TModelTela& model = BodyModel(*this);

    // The calculation box: the whole body model when a bolus or table top lies outside the body.
    bool wholeModel = false;
    std::vector<TOzarovaciPlan*> bolusMembers;
    if (Souctovy) {
      // NormH becomes the sum of the members' total doses. A member whose MUs are not yet
      // calculated is calculated first.
      NormH = 0;
      for (const QString& name : Souctovy->SeznamPlanu) {
        TOzarovaciPlan* member = Owner->GetPlan(name);
        if (!member) throw EVemraError("Plan " + Utf8(name) + " of the sum plan is missing");
        if (!member->MU_spocteno()) member->Calculation_MU();
        NormH += member->CelkovaDavka_p();
        if (member->TableTopBolus && member->TableTopBolus->Zapnuto) {
          // A member's table top is switched into its model now. After the catch it is switched
          // out again through tableMembers, on success and failure alike.
          member->ZapniStul(true);
          tableMembers.push_back(member);
          wholeModel = true;
        }
        if (member->Bolus && member->Bolus->Zapnuto) {
          // Member boluses are not switched in; their voxels are sent as density-grid indexes
          // instead.
          bolusMembers.push_back(member);
          wholeModel = true;
        }
      }
    } else if (bolusOn || tableOn) {
      // Set before switching, so the cleanup after the catch undoes the switching even when a
      // later step throws.
      switchedOn = true;
      if (bolusOn) ZapniBolus(true);
      if (tableOn) ZapniStul(true);
      wholeModel = true;
    }
    const T3DRect B = wholeModel ? model._3DRect_p() : Owner->p_3DRect();
    if (!InicializaceDavkovehoPole(VS, B)) throw EVemraError("The dose grid cannot be made");

    T3DPointR s = model.RozVoxelu_p();
    // Only z gets a floor of 2.5, which also replaces a NaN; x and y must already be positive and
    // finite.
    if (!(s.z > 2.5)) s.z = 2.5;
    if (!(s.x > 0 && s.y > 0) || !std::isfinite(s.x) || !std::isfinite(s.y) || !std::isfinite(s.z))
      throw EVemraError("The body model's voxel size is not valid");
    auto count = [](double d, double step) {
      // Rounds to the nearest count: a 301 mm side with a step of 1.2 gives 251 voxels (250.8
      // rounded). A box whose RT lies below LB gives a negative count.
      const int32_t c = Round(d / step);
      if (c < 0) throw EVemraError("The calculation box is not valid");
      return uint32_t(c);
    };
    const T3Dim n{count(B.RT.x - B.LB.x, s.x), count(B.RT.y - B.LB.y, s.y), count(B.RT.z - B.LB.z, s.z)};
    // The origin is the mirrored top of the box, LB + n * s, on y and z. This matches the first
    // samples of PencilBeamDensity and is the frame the bolus indexes are computed in.
    const T3DPointR o{B.LB.x, Neg(B.LB.y + n.Y * s.y), Neg(B.LB.z + n.Z * s.z)};
    PencilBeamDensity(*R.mutable_patient_model()->mutable_density(), model, B, s, n, o);

    const TVoxelField& G = *VoxelField;
    zd::TVoxelFldInfo& info = *R.add_voxelfldinfo();
    // The dose grid is described in the same mirrored frame, using Dim * VoxelSize on y and z.
    SetPoint(*info.mutable_origin(), G.Orig.x, Neg(G.Orig.y + G.Dim.Y * G.VoxelSize), Neg(G.Orig.z + G.Dim.Z * G.VoxelSize));
    SetPoint(*info.mutable_spacing(), G.VoxelSize, G.VoxelSize, G.VoxelSize);
    SetSize(*info.mutable_size(), G.Dim.X, G.Dim.Y, G.Dim.Z);
    R.add_inhomogeneity_correction(zd::TInhomogeneityCorrection(int(TypKorNaNeh)));
    R.add_whole_body(RozVyp);

    for (TOzarovaciPlan* member : bolusMembers) {
      const TModelTela& memberModel = BodyModel(*member);
      zd::TBolus_& b = *R.add_bolus();
      b.set_owner_plan_id(Utf8(member->Nazev));
      b.set_enabled(true);
      b.set_density(member->Bolus->Hustota);
      for (const T3DIndexy& v : member->Bolus->Indexy) {
        // The voxel's centre across (its corner would sit on the edge of the mirrored service
        // voxel and floor into the next one along y), its plane along z.
        const auto d = dose_service::GetDensityIndexes(memberModel.BodStreduVoxelu(v.i, v.j, v.k), o, s);
        // The server indexes its grid with them: an index off the grid cannot be sent.
        if (d.i < 0 || d.j < 0 || d.k < 0 || uint32_t(d.i) >= n.X || uint32_t(d.j) >= n.Y || uint32_t(d.k) >= n.Z)
          throw EVemraError("A bolus voxel of plan " + Utf8(member->Nazev) + " lies outside the density grid");
        // Three entries per bolus voxel, i, j, k in turn, so the list holds three times the voxel
        // count.
        b.add_indexes(uint32_t(d.i));
        b.add_indexes(uint32_t(d.j));
        b.add_indexes(uint32_t(d.k));
      }
    }

    const bool sumPlan = TypPlanu == _sumacni;
    for (int32_t i = 0; i < PocetPoli(); ++i) {
      TBeam& Bm = BeamOf(*this, i);
      // A beam without a meterset is left out without an error.
      if (!HasMeterset(Bm)) continue;
      zd::TBeamModel chosen;
      // The model found here only proves that one exists; the request names the unit's KodZareni
      // as the beam model.
      if (!dose_service::GetBeamModelID(Bm, models, TServerKind::PencilBeam, chosen))
        throw EVemraError("No appropriate Beam Model !");
      zd::TBeam_& out = *R.add_beams();
      CommonBeamFields(out, Bm);
      out.set_beam_model(Utf8(Bm.OzrJed->KodZareni));
      if (Bm.OzrJed->Zareni == elektrony) {
        if (!Bm.Aplikator) throw EVemraError("Electron beam " + std::to_string(Bm.Cislo) + " has no applicator");
        out.add_applicator_id(Utf8(Bm.Aplikator->NazevApl));
      } else if (Bm.MLeaf) {
        if (!Bm.MLeaf->MLC) throw EVemraError("The leaf set of beam " + std::to_string(Bm.Cislo) + " has no MLC");
        // The MLC id is twice NumberOfLeafs as text, so 60 gives "120".
        out.add_mlc()->set_mlc_id(std::to_string(2 * int64_t(Bm.MLeaf->MLC->NumberOfLeafs)));
      }
      ModifierFields(out, Bm, Bm.OzrJed->Zareni != elektrony);
      AddControlPoints(out, Bm, TServerKind::PencilBeam, sumPlan);
      // This is checked after the beam was added; a throw here still has the catch clear the
      // beams.
      if (!Bm.OzrJed->Owner) throw EVemraError("The unit of beam " + std::to_string(Bm.Cislo) + " has no machine");
      out.add_treatment_machine(Utf8(Bm.OzrJed->Owner->Nazev));
    }
  } catch (const std::exception& e) {
    R.set_plan_id("");
    // Only plan_id and the bulky parts are cleared; the patient id, calibration and uncertainty
    // stay set.
    if (R.has_patient_model() && R.patient_model().has_density()) R.mutable_patient_model()->mutable_density()->clear_pixels();
    R.clear_beams();
    R.clear_voxelfldinfo();
    R.clear_bolus();
    R.clear_whole_body();
    error_output::WriteLine(std::string("Unit: XOzarPlan, Function: ConvertToPBSPplanVmr; ") + e.what());
  }
  // Reached after success and failure alike; it switches out exactly what was switched in above.
  if (switchedOn) {
    if (bolusOn) ZapniBolus(false);
    if (tableOn) ZapniStul(false);
  }
  for (TOzarovaciPlan* member : tableMembers) member->ZapniStul(false);
  return R;
}

zd::TPlan_ TOzarovaciPlan::ConvertToRVQplan(zd::IDoseCalcService_Client& client) {
  zd::TPlan_ R;
  R.set_plan_id("");
  // Unlike the pencil-beam translation, this one switches in the bolus and table top even for a
  // sum plan.
  const bool bolusOn = Bolus && Bolus->Zapnuto;
  const bool tableOn = TableTopBolus && TableTopBolus->Zapnuto;
  bool switchedOn = false;
  try {
    const std::vector<zd::TBeamModel> models = ServerModels(client);
    if (models.empty()) throw EVemraError("No BeamModels, probably no connection to the server !");

    // Set before the switching, so a throw from ZapniBolus or ZapniStul still reaches the cleanup.
    switchedOn = true;
    if (bolusOn) ZapniBolus(true);
    if (tableOn) ZapniStul(true);

    R.set_plan_id(Utf8(Nazev));
    R.set_calibration(MCparam.DoseToMedium ? zd::CALIBRATION_DOSE_TO_MEDIUM : zd::CALIBRATION_DOSE_TO_WATER);
    R.set_uncertainty(zd::TUncertainty(MCparam.MCperform));
    R.mutable_patient_model()->set_patient_id(CurrentPatientId());
    if (!VoxelField) throw EVemraError("The plan has no dose grid");
    // The density is sampled on the plan's own dose grid, so no calculation box and no bolus index
    // list are built.
    MonteCarloDensity(*R.mutable_patient_model()->mutable_density(), BodyModel(*this), *VoxelField);

    // Every beam is sent, whether or not it has a meterset, with the model id and MLC type the
    // server's chosen model gives.
    for (int32_t i = 0; i < PocetPoli(); ++i) {
      TBeam& Bm = BeamOf(*this, i);
      zd::TBeamModel chosen;
      if (!dose_service::GetBeamModelID(Bm, models, TServerKind::MonteCarlo, chosen))
        throw EVemraError("No appropriate Beam Model !");
      zd::TBeam_& out = *R.add_beams();
      CommonBeamFields(out, Bm);
      out.set_beam_model(chosen.beam_model_id());
      out.add_mlc()->set_mlc_id(chosen.mlc_type());
      ModifierFields(out, Bm, true);
      AddControlPoints(out, Bm, TServerKind::MonteCarlo, false);
    }
  } catch (const std::exception& e) {
    // Only plan_id is cleared here; the density and beams built so far stay in the returned
    // message.
    R.set_plan_id("");
    error_output::WriteLine(std::string("Unit: XOzarPlan, Function: ConvertToRVQplan; ") + e.what());
  }
  if (switchedOn) {
    if (bolusOn) ZapniBolus(false);
    if (tableOn) ZapniStul(false);
  }
  return R;
}
