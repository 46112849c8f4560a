#pragma once
// How a linac of the configuration file becomes a treatment machine of the planning library:
// its MLC with one of three leaf tables, one treatment unit per X-ray beam code, and the
// motorised wedge on every unit of a machine with backup jaws under the leaves. Also the apply
// step of the linac editor, which writes the editor's values into a machine.

#include "app/event_log.h"
#include "app/input_rules.h"
#include "core/types.h"
#include "machines/treatment_machine.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>

// The leaf tables of the vendor's MLCs: 40 pairs of 10 mm, 80 pairs of 5 mm (both travelling
// along X), and leaves of 7.175 mm travelling along Y.
enum class TLeafTable { Pairs40, Pairs80, YTravel };

// The second (inward) travel limit of a Y-travel leaf, wherever a machine is built.
inline constexpr int32_t kYTravelLimit = -109;

// Sizes the leaf array to NumberOfLeafs and gives every leaf the width and limits of the table;
// the result is the largest field (X, Y in millimetres) of the table, which the units take.
TPointR ApplyLeafTable(TMLC& mlc, TLeafTable table);

// The motorised wedge that every unit of a machine with backup jaws carries.
std::unique_ptr<TKlFiltr> MotorisedWedge();

// The values of one linac block of the configuration file; a key that is missing or empty is none.
struct TLinacBlock {
  QString Name;                           // "LU Name"
  QString Type;                           // "LU Type"
  QString Aliases;                        // "Beam matched aliases", fields joined by ","
  std::optional<int32_t> LeafPairs;       // "Number of leaf pairs"
  std::optional<QString> BackupJaws;      // "Backup jaws under leaves"
  std::optional<int32_t> MinGap;          // "Min gap between leaves"
  std::optional<int32_t> MinGapUnderJaws; // "Min gap between leaves under jaws"
};

// A machine built from a linac block, with its MLC and no unit yet.
struct TConfiguredMachine {
  std::unique_ptr<TXOzarovac> Machine;
  TPointR MaxPole;  // the leaf table's largest field, for the units
};
TConfiguredMachine MachineFromConfiguration(const TLinacBlock& block);

// Appends the unit of a configured beam code: the energy from the code's digits (6 when there
// are none or they read "0"), flattening-filter free when its F letters are "FF" or "FFF".
void AddConfiguredUnit(const TConfiguredMachine& m, const QString& code);
// Appends the unit "X06" that a linac without an energy count gets: energy 0, radiation X.
void AddDefaultUnit(const TConfiguredMachine& m);
// Gives every unit its own motorised wedge when the MLC has backup jaws.
void AddMotorisedWedges(TXOzarovac& machine);

// The energy and radiation of a configured beam code, by the rules of AddConfiguredUnit.
double EnergyOfBeamCode(const QString& code);
TZareni RadiationOfBeamCode(const QString& code);

// The highest nominal energy (MV) of an X-ray beam code the editor takes.
inline constexpr double kMaxNominalEnergy = 50;
// The minimum gap between opposing leaves the editor takes, whole millimetres from 0 to this.
inline constexpr int32_t kMaxMinGap = 10;

// What a name that a plan carries as the machine's name may hold: at most 16 characters of the
// plan's character set, no backslash (the plan's Treatment Machine Name). The plan names the
// machine by the alias chosen on the export page, or by the name of a linac without aliases.
TFieldRules MachineNameRules();
// An alias is such a name, and the file joins a linac's aliases with ','.
TFieldRules AliasRules();

// Why the editor does not take a new beam code, as a sentence for the user; empty when it does.
// A code needs its digits in one run ("X06 FFF", not "X6.5" or "6X1"), whose value is at most
// kMaxNominalEnergy, and none of the characters no field keeps. The reader takes any code a
// file holds.
QString BeamCodeRefusal(const QString& code);
// The gap typed: a whole number of millimetres from 0 to kMaxMinGap, blanks around it allowed;
// none for any other text.
std::optional<int32_t> MinGapOfText(const QString& text);
// Why the gap typed cannot be taken; empty when it can.
QString MinGapRefusal(const QString& text);

// What the linac editor holds when the user adds or changes a linac.
struct TLinacEditorValues {
  QString Name;                      // trimmed; empty gives "Ombrix Linac"
  QStringList Aliases;
  int32_t MinGap = 5;                // minimum gap between opposing leaves, mm
  // 0 "Ostrel HD (160 MLC leaves)", 1 "Talvex (80 MLC Leaves)", 2 "Calvaro (MR Linac)"; none
  // keeps the MLC and gives the units no largest field.
  std::optional<int32_t> TypeIndex;
  QStringList EnergyCodes;           // beam codes, each trimmed
};

// The name a linac gets from the editor's name: trimmed, "Ombrix Linac" when empty.
QString LinacNameOf(const TLinacEditorValues& values);

// Which of the editor's values a refusal is about.
enum class TLinacEditorField { Name, Alias, EnergyCode, Gap };

struct TLinacEditorRefusal {
  QString Reason;  // the sentence for the user; empty when the values are taken
  TLinacEditorField Field = TLinacEditorField::Name;
  int32_t Item = -1;  // the alias or energy code refused, by its place in its list
};

// Why the editor's values cannot make a linac that comes back whole from the file and reaches
// the plan whole: a name, alias or beam code with a character the file cannot keep, a name the
// plan cannot carry (each alias; the name of a linac without aliases), no beam code at all, a
// beam code BeamCodeRefusal refuses, a gap outside 0 to kMaxMinGap. The first fault found, in
// that order.
TLinacEditorRefusal LinacEditorRefusal(const TLinacEditorValues& values);

struct TLinacEditorResult {
  bool Applied = false;
  TLinacEditorRefusal Refusal;  // why the values were not taken
};

// Writes the editor's values into the machine, as a whole or not at all. The units are built by
// the reader's own rules (AddConfiguredUnit), so the machine is the one the file gives after the
// next writing and reading. Values LinacEditorRefusal refuses change nothing: one log line is
// written and the result says why.
TLinacEditorResult ApplyLinacEditor(TXOzarovac& machine, const TLinacEditorValues& values, TEventLog& log);
