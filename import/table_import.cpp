// The absolute dose and the factor tables typed by the user: peak scatter, head scatter, output
// factors, applicator codes, wedge factors and the output factors of electron applicators.

#include "beammodel/dosimetric_data.h"
#include "core/clock.h"
#include "core/error_output.h"
#include "core/numeric.h"
#include "core/text_compare.h"
#include "core/text_scanner.h"
#include "import/curve_files.h"
#include "import/import_frame.h"

#include <QFileInfo>

#include <cmath>

using import_frame::Fail;
using import_frame::Fixed1;
using import_frame::GuardedImport;
using import_frame::MessageOf;

namespace {

// The rows of a table file, each cut into its non-empty cells.
class TTable {
 public:
  // A tab, a slash or a semicolon ends a cell. Every line of the file gives one row, even an empty
  // one, so row indices follow the file's lines.
  explicit TTable(const QString& file) {
    const TCharSet separators(u"\t/;");
    for (const QString& line : ReadMeasuredDataLines(file)) rows_.push_back(SplitTextBySet(line, separators));
  }
  qsizetype Count() const { return qsizetype(rows_.size()); }
  bool Empty(qsizetype i) const { return rows_[size_t(i)].isEmpty(); }
  // Row i (0-based); a row that is not there or has no cell fails.
  const QStringList& Row(qsizetype i) const {
    if (i >= Count() || Empty(i)) Fail(QStringLiteral("Table error - row %1 is missing").arg(i + 1));
    return rows_[size_t(i)];
  }

 private:
  std::vector<QStringList> rows_;
};

// A cell matches a fixed caption without regard to case.
bool Caption(const QString& cell, const char* text) { return cell.compare(QLatin1String(text), Qt::CaseInsensitive) == 0; }

QString Fixed5(double v) { return QString::number(v, 'f', 5); }

// A number in a table cell; false when the cell holds none.
bool Single(const QString& cell, float& v) {
  int32_t error = 0;
  StrToSingleLoose(cell, v, error);
  return error == 0 && !cell.isEmpty();
}
// Same rule as Single, but with double precision.
bool Double(const QString& cell, double& v) {
  int32_t error = 0;
  StrToDoubleLoose(cell, v, error);
  return error == 0 && !cell.isEmpty();
}

// The field sizes of one or two numbers in centimetres: the side of the equivalent square in
// millimetres. With `needTwo` a cell of one number fails.
int32_t FieldSize(const QString& cell, bool needTwo) {
  // The side of the equivalent square, 2xy/(x+y), in cm, times 10 for millimetres. For example, 10
  // by 20 gives 20*200/30 = 133.3, stored as 133. A single 10 counts as 10 by 10 and gives 100.
  TTextScanner scan;
  scan.setText(cell);
  float x = 0, y = 0;
  const QString problem = QStringLiteral("Field sizes error - problem in field dimensions");
  if (!scan.nextSingle(x)) Fail(problem);
  if (!scan.nextSingle(y)) {
    if (needTwo) Fail(problem);
    y = x;
  }
  // A 0 by 0 field is allowed and gives 0, the first size of the peak scatter and photon output
  // factor tables.
  if (x == 0 && y == 0) return 0;
  // The negated test also refuses NaN and any negative side.
  if (!(x >= 0 && y >= 0 && x + y > 0)) Fail(problem);
  return Round(20.0 * double(x) * double(y) / (double(x) + double(y)));
}

void CheckCellCount(const QStringList& row, qsizetype expected, qsizetype rowNumber) {
  // The first cell of a row is its caption, so the row holds size-1 values. Both more and fewer
  // values than expected fail, and the message for fewer names the row.
  if (row.size() - 1 > expected) Fail(QStringLiteral("Table error - more cells than field sizes"));
  if (row.size() - 1 < expected) {
    Fail(QStringLiteral("Table error - row %1 holds %2 values for %3 columns").arg(rowNumber).arg(row.size() - 1).arg(expected));
  }
}

}  // namespace

// !(D > 0) refuses NaN as well as zero and negative doses. AbsD is replaced only once the check
// has passed.
bool TDozimetrickaData::NactiDavku(double D, double Datum) {
  const bool ok = GuardedImport("NactiDavku", nullptr, [&] {
    if (!(D > 0)) Fail(QStringLiteral("Absorbed dose must be greater than zero"));
    auto a = std::make_unique<TAbsDavka>();
    a->D = D;
    a->Datum = Datum;
    AbsD = std::move(a);
  });
  // The change time is set whether or not the import succeeded.
  Zmenena_ = DateTimeToOle(vemra_clock::Now());
  return ok;
}

namespace {

// The header row shared by the factor and wedge tables: machine, unit code or radiation and
// energy, and the table's name in the last cell.
struct THeaderCheck {
  // A header whose second cell equals Svazek skips the radiation and energy checks entirely.
  QString Owner, Svazek;
  double Energie = 0;
  TZareni Zareni = X;
  // Wedge tables read the energy as a double and name X_FFF in the mismatch message. Factor tables
  // read it as a float and name X.
  bool WedgeTable = false;

  void Check(const QStringList& header, const QString& tableName, const QString& nameMessage) const {
    // Fewer than three cells fail before any cell is used.
    if (header.size() < 3) Fail(QStringLiteral("Table error - row 1 holds %1 cells, at least 3 are needed").arg(header.size()));
    if (!SameTextIgnoringCase(header[0], Owner)) {
      Fail(QStringLiteral("Treatment unit name mismatch ") + header[0] + QStringLiteral(" <> ") + Owner);
    }
    if (!SameTextIgnoringCase(header[1], Svazek)) {
      const QString& r = header[1];
      // The radiation text must first be one of the known names, and then it must fit the unit's
      // radiation.
      const bool known = Caption(r, "X") || Caption(r, "X_FFF") || Caption(r, "Electrons") || Caption(r, "E") || Caption(r, "Co60");
      if (!known) Fail(QStringLiteral("Not supported radiation (") + r + u')');
      switch (Zareni) {
        case Cs137:
          Fail(QStringLiteral("Cs137 not supported"));
        case Co60:
          if (!Caption(r, "Co60")) Fail(QStringLiteral("Radiation mismatch. Co60 <> ") + r);
          break;
        case X:
          if (!Caption(r, "X")) Fail(QStringLiteral("Radiation mismatch. X <> ") + r);
          break;
        case elektrony:
          if (!Caption(r, "E") && !Caption(r, "Electrons")) Fail(QStringLiteral("Radiation mismatch. E <> ") + r);
          break;
        case X_FFF:
          if (!Caption(r, "X_FFF")) {
            Fail((WedgeTable ? QStringLiteral("Radiation mismatch. X_FFF <> ") : QStringLiteral("Radiation mismatch. X <> ")) + r);
          }
          break;
      }
      double e = 0;
      bool read = false;
      if (WedgeTable) {
        read = Double(header[2], e);
      } else {
        float f = 0;
        read = Single(header[2], f);
        e = f;
      }
      if (!read) Fail(QStringLiteral("Energy mismatch ") + header[2] + QStringLiteral(" <> ") + Fixed5(Energie));
      // The energy may differ by at most 0.1, so 6.05 passes for 6 and 6.2 fails.
      if (std::fabs(e - Energie) > 0.1) Fail(QStringLiteral("Energy mismatch ") + Fixed5(e) + QStringLiteral(" <> ") + Fixed5(Energie));
    }
    // The last cell must be the table's name, compared without regard to case.
    if (!Caption(header.back(), tableName.toLatin1().constData())) Fail(nameMessage + header.back());
  }
};

}  // namespace

bool TDozimetrickaData::NactiTabulku(const QString& FN, TTypTabulky Tabulka, QString& EMsg) {
  EMsg.clear();
  const bool ok = GuardedImport("NactiTabulku", &EMsg, [&] {
    if (!QFileInfo(FN).isFile()) Fail(QStringLiteral("File does not exist (") + FN + u')');
    const TTable table(FN);
    struct Kind {
      const char* name;
      const char* nameMessage;
      const char* valueMessage;
    };
    static const Kind kinds[] = {
        {"Peak scatter table", "Table mismatch.  Peak scatter table <> ", "Peak Scatter value: non numeric format "},
        {"Head scatter table", "Table mismatch.  Head scatter table <> ", "Head Scatter value: non numeric format "},
        {"Output factors table", "Table mismatch. Output factors table <> ", "Output factor value: non numeric format "},
        {"Aplicators factors table", "Table mismatch.  Aplicators factors table <> ", ""}};
    // kinds is indexed by Tabulka, so its entries must stay in the order of the enumerator values.
    // The APF entry needs no value message.
    const Kind& kind = kinds[Tabulka];
    THeaderCheck{Owner_, Svazek_, Energie_, Zareni_, false}.Check(table.Row(0), QLatin1String(kind.name),
                                                                   QLatin1String(kind.nameMessage));

    const QStringList& second = table.Row(1);
    // The applicator codes are appended to the present OFApl list, each with its other fields
    // empty or zero.
    if (Tabulka == APF) {
      if (!Caption(second[0], "Aplicator")) Fail(QStringLiteral("Table mismatch. Aplicator <> ") + second[0] + u')');
      TArrOFElApl entries = OFApl;
      for (qsizetype k = 1; k < second.size(); ++k) entries.push_back(TOFElApl{second[k], QString(), 0, 0});
      OFApl = std::move(entries);
    } else {
      if (!Caption(second[0], "Field size")) {
        Fail(QStringLiteral("Table mismatch. Caption \"Field size\" <>") + second[0] + u')');
      }
      std::vector<int32_t> sizes;
      for (qsizetype k = 1; k < second.size(); ++k) {
        const int32_t s = FieldSize(second[k], false);
        // Field sizes must rise strictly, so a repeated size fails.
        if (!sizes.empty() && s <= sizes.back()) Fail(QStringLiteral("Field sizes error - values are not rising"));
        sizes.push_back(s);
      }
      const QStringList& values = table.Row(2);
      // The values are taken from the file's third row.
      CheckCellCount(values, qsizetype(sizes.size()), 3);
      TFunkceR read;
      for (size_t k = 0; k < sizes.size(); ++k) {
        float v = 0;
        const QString& cell = values[qsizetype(k) + 1];
        if (!Single(cell, v)) Fail(QLatin1String(kind.valueMessage) + cell);
        read.push_back({double(sizes[k]), double(v)});
      }
      const bool electrons = Zareni_ == elektrony;
      // Peak scatter must be 1 at 0x0 and never fall. Head scatter must never fall. Photon output
      // factors must be 0 at 0x0 and never fall, while electron ones only need to be non-negative.
      // No value may be negative.
      for (size_t k = 0; k < read.size(); ++k) {
        const double v = read[k].f;
        const bool falls = k > 0 && v < read[k - 1].f;
        switch (Tabulka) {
          case PSF:
            if (k == 0 && v != 1) Fail(QStringLiteral("Peak Scatter value for field size 0x0 must be 1"));
            if (falls || v < 0) Fail(QStringLiteral("Peak scatters are not increasing function or there are negative values"));
            break;
          case HSF:
            if (falls || v < 0) Fail(QStringLiteral("Head scatters are not increasing function or there are negative values"));
            break;
          case OPF:
            if (electrons) {
              if (v < 0) Fail(QStringLiteral("Output factor of electron field must not be negative"));
            } else {
              if (k == 0 && v != 0) Fail(QStringLiteral("Output factor value for field size 0x0 must be 0"));
              if (falls || v < 0) Fail(QStringLiteral("Output factors are not increasing function or there are negative values"));
            }
            break;
          case APF:
            break;
        }
      }
      // A stored table is replaced only after every check has passed. Output factors go to OFT_E
      // or OFT_X according to the unit's radiation.
      switch (Tabulka) {
        case PSF: PScT = std::move(read); break;
        case HSF: HScT = std::move(read); break;
        case OPF: (electrons ? OFT_E : OFT_X) = std::move(read); break;
        case APF: break;
      }
    }
  });
  Zmenena_ = DateTimeToOle(vemra_clock::Now());
  return ok;
}

bool TDozimetrickaData::NactiTabulkuWF(const QString& FN, QString& EMsg) {
  EMsg.clear();
  const bool ok = GuardedImport("NactiTabulkuWF", &EMsg, [&] {
    if (!QFileInfo(FN).isFile()) Fail(QStringLiteral("File does not exist. (") + FN + u')');
    const TTable table(FN);
    THeaderCheck{Owner_, Svazek_, Energie_, Zareni_, true}.Check(table.Row(0), QStringLiteral("Wedge factors"),
                                                                  QStringLiteral("Table mismatch. Wedge factors <> "));
    // CollNum1 to CollNum3 are carried over from the stored table. KolKlFakt is replaced only
    // after every wedge has been read.
    TKolKlFakt read;
    read.CollNum1 = KolKlFakt.CollNum1;
    read.CollNum2 = KolKlFakt.CollNum2;
    read.CollNum3 = KolKlFakt.CollNum3;
    qsizetype r = 1;
    // Each wedge takes three rows: its code, the Field size row and the wf row. Empty rows between
    // wedges are skipped, and a wedge cut short fails through Row.
    for (;;) {
      while (r < table.Count() && table.Empty(r)) ++r;
      if (r >= table.Count()) break;
      auto wedge = std::make_unique<TKlFaktory>();
      wedge->KodKlinu = table.Row(r)[0];
      const QStringList& sizeRow = table.Row(r + 1);
      if (!Caption(sizeRow[0], "Field size")) Fail(QStringLiteral("Table mismatch. Field size<>") + sizeRow[0]);
      std::vector<int32_t> sizes;
      for (qsizetype k = 1; k < sizeRow.size(); ++k) {
        const int32_t s = FieldSize(sizeRow[k], true);
        // Unlike the factor tables, equal neighbouring sizes are accepted here; only a fall fails.
        if (!sizes.empty() && s < sizes.back()) Fail(QStringLiteral("Field sizes error - values are not rising"));
        sizes.push_back(s);
      }
      const QStringList& factors = table.Row(r + 2);
      if (!Caption(factors[0], "wf")) Fail(QStringLiteral("Table mismatch. wf<>") + factors[0]);
      if (factors.size() - 1 > qsizetype(sizes.size())) Fail(QStringLiteral("Table error - more cells than field sizes"));
      for (qsizetype k = 1; k < factors.size(); ++k) {
        float v = 0;
        if (!Single(factors[k], v)) Fail(QStringLiteral("Wedge factor value has non numeric format"));
        // Every wedge factor must lie from 0 to 1.
        if (v < 0 || v > 1) Fail(QStringLiteral("Table error - value is negative or value higher than 1"));
        wedge->Faktory.push_back({double(sizes[size_t(k - 1)]), double(v)});
      }
      // A missing factor is no measurement: 0 would make the wedged field's monitor units infinite.
      if (wedge->Faktory.size() < sizes.size()) {
        Fail(QStringLiteral("Table error - wedge ") + wedge->KodKlinu +
             QStringLiteral(" has %1 wedge factors for %2 field sizes").arg(wedge->Faktory.size()).arg(sizes.size()));
      }
      read.Add(std::move(wedge));
      r += 3;
    }
    KolKlFakt = std::move(read);
  });
  Zmenena_ = DateTimeToOle(vemra_clock::Now());
  return ok;
}

bool TDozimetrickaData::NactiTabulkuOF_Apl(const QString& FN, QString& EMsg) {
  EMsg.clear();
  // Two header forms are accepted. In owner;unit code;name, the third cell is the name. In
  // owner;Electrons;energy;name, the energy must match Energie_ within 0.1.
  const bool ok = GuardedImport("NactiTabilkuOF_Apl", &EMsg, [&] {
    if (!QFileInfo(FN).isFile()) Fail(QStringLiteral("File does not exist. (") + FN + u')');
    const TTable table(FN);
    const QStringList& header = table.Row(0);
    if (header.size() < 3) {
      Fail(QStringLiteral("Header (first row) of loaded file must be as next examples: Linac1;Electrons;6;Output factors "
                          "table; or Linac1;E06;Output factors table; "));
    }
    if (!SameTextIgnoringCase(header[0], Owner_)) {
      Fail(QStringLiteral("Treatment unit name mismatch") + header[0] + QStringLiteral(" <> ") + Owner_);
    }
    QString name;
    if (SameTextIgnoringCase(header[1], Svazek_)) {
      name = header[2];
    } else {
      if (!Caption(header[1], "Electrons")) Fail(QStringLiteral("Not supported radiation (") + header[1] + u')');
      double e = 0;
      if (!Double(header[2], e)) Fail(QStringLiteral("Energy mismatch ") + header[2] + QStringLiteral(" <> ") + Fixed1(Energie_));
      if (std::fabs(e - Energie_) > 0.1) Fail(QStringLiteral("Energy mismatch ") + Fixed1(e) + QStringLiteral(" <> ") + Fixed1(Energie_));
      // A header of exactly three cells in the second form leaves the name empty, so the name
      // check then fails.
      name = header.size() > 3 ? header[3] : QString();
    }
    if (!Caption(name, "Output factors table")) Fail(QStringLiteral("Table mismatch. Output factors table <> ") + name);

    const QStringList& codes = table.Row(1);
    // Both spellings of the caption are accepted.
    if (!Caption(codes[0], "Aplicator") && !Caption(codes[0], "Applicator")) {
      Fail(QStringLiteral("Table mismatch. Applicator <> ") + codes[0]);
    }
    TArrOFElApl read;
    for (qsizetype k = 1; k < codes.size(); ++k) read.push_back(TOFElApl{codes[k], QString(), 0, 0});
    const qsizetype n = qsizetype(read.size());

    const QStringList& sizes = table.Row(2);
    if (!Caption(sizes[0], "Field size")) Fail(QStringLiteral("Table mismatch. Field size <> ") + sizes[0]);
    // Each of rows 3 to 5 must hold exactly one value per applicator code.
    CheckCellCount(sizes, n, 3);
    // The field size is stored as its text, without any check.
    for (qsizetype k = 0; k < n; ++k) read[size_t(k)].RozPole = sizes[k + 1];

    const QStringList& factors = table.Row(3);
    if (!Caption(factors[0], "OF")) Fail(QStringLiteral("Table mismatch. OF <> ") + factors[0]);
    CheckCellCount(factors, n, 4);
    for (qsizetype k = 0; k < n; ++k) {
      double v = 0;
      if (!Double(factors[k + 1], v)) Fail(QStringLiteral("Aplicators output factors table error - can not get value ") + factors[k + 1]);
      read[size_t(k)].OutFact = v;
    }

    const QStringList& depths = table.Row(4);
    if (!Caption(depths[0], "Dmax")) Fail(QStringLiteral("Table mismatch. Dmax <> ") + depths[0]);
    CheckCellCount(depths, n, 5);
    for (qsizetype k = 0; k < n; ++k) {
      double v = 0;
      if (!Double(depths[k + 1], v)) Fail(QStringLiteral("Applicators Dmax table error - can not get value ") + depths[k + 1]);
      // Dmax is multiplied by 10 and rounded, so 1.2 gives 12.
      read[size_t(k)].Hm = Round(v * 10);
    }
    // OFApl is replaced as a whole, while the APF branch of NactiTabulku appends to it.
    OFApl = std::move(read);
  });
  Zmenena_ = DateTimeToOle(vemra_clock::Now());
  return ok;
}
