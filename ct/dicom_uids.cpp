// The UID time stamp, and the study's UIDs: the study, its structure set, its slices with their
// series and frame of reference, its plans and the images of their beams.

#include "ct/dicom_uids.h"

#include "core/clock.h"
#include "core/error_output.h"
#include "core/shared_procedures.h"
#include "ct/beam_images.h"
#include "ct/study.h"

#include <QDateTime>

#include <mutex>
#include <unordered_set>

std::string UIDTimeStampText(int year, int month, int day, int hour, int minute, int second, int msec) {
  std::string time = std::to_string(hour) + std::to_string(minute) + std::to_string(second) + std::to_string(msec);
  const size_t firstDigit = time.find_first_not_of('0');
  time = firstDigit == std::string::npos ? std::string("0") : time.substr(firstDigit);
  return std::to_string(year) + std::to_string(month) + std::to_string(day) + "." + time;
}

std::string UIDTimeStamp() {
  // Unpadded fields make different moments give one text (00:53:07.000 and 05:03:07.000 both
  // give "5370"), so the guard remembers the texts, not the moments. It steps the wall-clock
  // fields, the texts being of the local date and time.
  static std::mutex mutex;
  static std::unordered_set<std::string> handedOut;
  constexpr int kMsPerDay = 24 * 60 * 60 * 1000;
  const std::lock_guard lock(mutex);
  const QDateTime now = vemra_clock::Now();
  QDate day = now.date();
  int ms = now.time().msecsSinceStartOfDay();
  const auto text = [&] {
    return UIDTimeStampText(day.year(), day.month(), day.day(), ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
  };
  std::string stamp = text();
  while (handedOut.contains(stamp)) {
    if (++ms == kMsPerDay) {
      ms = 0;
      day = day.addDays(1);
    }
    stamp = text();
  }
  handedOut.insert(stamp);
  return stamp;
}

// --- The study's UIDs ------------------------------------------------------------------------

namespace {

// Writes uid into field unless it is longer than DICOM allows; then the field keeps its UID and
// one error line names the refused UID.
bool AssignUID(QString& field, const std::string& uid) {
  if (uid.size() > kMaxUIDLength) {
    ReportClassError("TCTStudy", "VytvorNoveUID",
                     "UID " + uid + " has " + std::to_string(uid.size()) + " characters, more than " +
                         std::to_string(kMaxUIDLength) + "; the old UID is kept");
    return false;
  }
  field = QString::fromLatin1(uid.data(), qsizetype(uid.size()));
  return true;
}

// The object a single-kind call writes to; a missing or foreign object is refused.
template <class T>
T& Target(TVemraObject* o, const char* kind) {
  auto* t = dynamic_cast<T*>(o);
  if (!t) throw EVemraError(std::string("The object for the UID is not ") + kind);
  return *t;
}

}  // namespace

QString TCTStudy::VytvorNoveUID(int32_t Typ, TVemraObject* DcmObject, const QString& /*ID*/) {
  try {
    if (Typ < 0 || Typ > 8) return {};
    const std::string T = UIDTimeStamp();
    const std::string R = UIDRoot();
    const auto uid = [&](int kind, const std::string& indexes = {}) {
      return R + "." + std::to_string(kind) + "." + indexes + T;
    };
    const auto index = [](int32_t i) { return std::to_string(i) + "."; };
    const auto single = [](QString& field, const std::string& u) { return AssignUID(field, u) ? field : QString(); };

    switch (Typ) {
      case 0: {
        const bool studyMade = AssignUID(SOPI_UID, uid(1));
        if (Struktury) AssignUID(Struktury->SOPI_UID, uid(5));
        for (int32_t i = 0; i < PocetRezu(); ++i) {
          TCTRez* r = Rez(i);
          if (!r) continue;
          AssignUID(r->SOPI_UID, uid(4, index(i)));
          AssignUID(r->SerI_UID, uid(2));
          AssignUID(r->FR_UID, uid(3));
        }
        for (int32_t j = 0; j < PocetPlanu(); ++j) {
          TVemraObject* plan = Plany.Item(j);
          if (!plan || !JePlan(plan)) continue;
          QString planUID;
          if (AssignUID(planUID, uid(6, index(j)))) SetPlanUID(*plan, planUID);
          const auto images = ObrazyPoliPlanu(*plan);
          for (size_t k = 0; k < images.size(); ++k) {
            const std::string jk = index(j) + index(int32_t(k));
            if (images[k].first) AssignUID(images[k].first->SOPI_UID, uid(7, jk));
            if (images[k].second) AssignUID(images[k].second->SOPI_UID, uid(8, jk));
          }
        }
        return studyMade ? SOPI_UID : QString();
      }
      case 1: return single(SOPI_UID, uid(1));
      case 2: return single(Target<TCTRez>(DcmObject, "a slice").SerI_UID, uid(2));
      case 3: return single(Target<TCTRez>(DcmObject, "a slice").FR_UID, uid(3));
      case 4: return single(Target<TCTRez>(DcmObject, "a slice").SOPI_UID, uid(4));
      case 5:
        if (!Struktury) throw EVemraError("The study has no structure set");
        return single(Struktury->SOPI_UID, uid(5));
      case 6: {
        if (!DcmObject || !JePlan(DcmObject)) throw EVemraError("The object for the UID is not a plan");
        QString planUID;
        if (!AssignUID(planUID, uid(6))) return {};
        SetPlanUID(*DcmObject, planUID);
        return planUID;
      }
      case 7: return single(Target<TDRR>(DcmObject, "a DRR").SOPI_UID, uid(7));
      default: return single(Target<TSimImg>(DcmObject, "a simulator image").SOPI_UID, uid(8));
    }
  } catch (const std::exception& e) {
    ReportClassError("TCTStudy", "VytvorNoveUID", e.what());
    return {};
  }
}
