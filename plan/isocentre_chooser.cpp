/*
 * Holds the process-wide chooser pointer and the quiet default. IsocentreChooser reads the
 * installed pointer atomically and falls back to a function-local static quiet chooser. That
 * chooser serves its scripted answers first in, first out under its mutex.
 */
#include "plan/isocentre_chooser.h"

#include <atomic>

namespace {

std::atomic<TIsocentreChooser*> installed{nullptr};

}  // namespace

TIsocentreChoice TQuietIsocentreChooser::ChooseIsocentre(TOzarovaciPlan&) {
  std::lock_guard lock(mutex_);
  ++asked_;
  // An empty script answers a default-constructed choice, so Ok is false.
  if (script_.empty()) return {};
  const TIsocentreChoice c = script_.front();
  script_.pop_front();
  return c;
}

void TQuietIsocentreChooser::Script(const TIsocentreChoice& choice) {
  std::lock_guard lock(mutex_);
  script_.push_back(choice);
}

void TQuietIsocentreChooser::Reset() {
  std::lock_guard lock(mutex_);
  script_.clear();
  asked_ = 0;
}

int TQuietIsocentreChooser::asked() const {
  std::lock_guard lock(mutex_);
  return asked_;
}

TQuietIsocentreChooser& QuietIsocentreChooser() {
  static TQuietIsocentreChooser quiet;
  return quiet;
}

TIsocentreChooser& IsocentreChooser() {
  TIsocentreChooser* c = installed.load();
  return c ? *c : QuietIsocentreChooser();
}

TIsocentreChooser* SetIsocentreChooser(TIsocentreChooser* c) { return installed.exchange(c); }
