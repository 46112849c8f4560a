#pragma once
// Margins around a structure by direction, the descriptive information about a patient, and one
// encoded DICOM object waiting to be sent.

#include "core/persistent.h"
#include "core/types.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

// Four margins around a structure, millimetres. Stored as four Doubles and nothing else.
class TExpanze {
 public:
  double Hlava = 0;   // toward the head
  double Nohy = 0;    // toward the feet
  double Vlevo = 0;   // to the left
  double Vpravo = 0;  // to the right

  TExpanze() = default;
  static std::unique_ptr<TExpanze> Load(TStreamReader& F);
  void Save(TStreamWriter& F) const;
  std::unique_ptr<TExpanze> Copy() const;
};

// What the patient registry tells about a patient. Stored without an ObjType word; the approval
// state follows a marker and is 0 in records written before it existed.
class TPacInfo {
 public:
  QString FirstName;   // given name
  QString SecondName;  // family name
  QString MidleName;
  QString Titul;
  QString ID2;  // second identifier
  QString Diagnoza;
  TSex Sex = neznamy;
  double DatumNarozeni = 0;  // birth date (OLE date)
  int32_t Stanice = 0;       // number of the workstation
  QString JmenoStanice;
  int32_t StudieSchvaleny = 0;  // approval state of the patient's studies

  TPacInfo() = default;
  static std::unique_ptr<TPacInfo> Load(TStreamReader& F);
  void Save(TStreamWriter& F) const;
};

// One encoded DICOM object on the export list. Only the ObjType word is stored: kind, context
// and data live in memory only.
class TDCMObj : public TVemraObject {
 public:
  TTypDICOM_Dat DCMTyp = DRR_ImgT;
  int32_t PCID = 0;           // presentation context it is sent in
  std::vector<uint8_t> Data;  // one complete encoded data packet

  TDCMObj() { inicializovan = false; }
  static std::unique_ptr<TDCMObj> Load(TStreamReader& F);
};
