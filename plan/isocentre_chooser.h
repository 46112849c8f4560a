#pragma once
// How a plan asks the user for the isocentre of a verification plan. The library never opens a
// window itself: it calls the chooser installed here. The default chooser shows nothing and
// answers from a script (tests); with an empty script it answers as a dialog closed without OK.
// The application installs its dialog at start-up.

#include "core/types.h"

#include <deque>
#include <mutex>

class TOzarovaciPlan;

// What the dialog ended with: whether it was closed with OK, and the isocentre chosen (planning
// coordinates, mm).
struct TIsocentreChoice {
  bool Ok = false;
  T3DPointR Isocentre{4294967295.0, 4294967295.0, 4294967295.0};
};

class TIsocentreChooser {
 public:
  virtual ~TIsocentreChooser() = default;
  // Shows the isocentre choice for the plan modally, without a Cancel button.
  virtual TIsocentreChoice ChooseIsocentre(TOzarovaciPlan& plan) = 0;
};

// The default chooser: nothing visible; answers the queued choices in order, then closes
// without OK. Counts the times it was asked.
class TQuietIsocentreChooser : public TIsocentreChooser {
 public:
  TIsocentreChoice ChooseIsocentre(TOzarovaciPlan& plan) override;
  void Script(const TIsocentreChoice& choice);
  void Reset();
  int asked() const;

 private:
  mutable std::mutex mutex_;
  std::deque<TIsocentreChoice> script_;
  int asked_ = 0;
};

// The chooser in use: the installed one, else the quiet default.
TIsocentreChooser& IsocentreChooser();
TQuietIsocentreChooser& QuietIsocentreChooser();
// Installs a chooser (not owned; it must outlive its use); nullptr restores the quiet one. Gives
// the previously installed chooser (nullptr for the quiet one).
TIsocentreChooser* SetIsocentreChooser(TIsocentreChooser* c);

// Installs a chooser for the lifetime of a scope.
class TScopedIsocentreChooser {
 public:
  explicit TScopedIsocentreChooser(TIsocentreChooser* c) : previous_(SetIsocentreChooser(c)) {}
  ~TScopedIsocentreChooser() { SetIsocentreChooser(previous_); }
  TScopedIsocentreChooser(const TScopedIsocentreChooser&) = delete;
  TScopedIsocentreChooser& operator=(const TScopedIsocentreChooser&) = delete;

 private:
  TIsocentreChooser* previous_;
};
