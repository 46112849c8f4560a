#pragma once
// The streamed part of a remote plan calculation: the converted plan goes to the server, the
// beam doses it streams back are gathered and the caller waits for them on its own thread.

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include <QString>

#include "core/types.h"
#include "dosecalc/dose_service_client.h"

class TOzarovaciPlan;
class TProgressBar;

namespace dose_service {

// Sends `request` through `client` into `collector` and waits until every one of the n beams has
// its dose, progress 100 arrives without any beam dose, the stream closes or the server stays
// silent for the inactivity limit. Each pass of the wait sets `bar` (when given) to the
// progress, shows it and pumps the desktop's events `pumps` times. Returns the n beam doses.
// Throws EVemraError "No beam to calculate !" for a request without beams (nothing is sent).
// When the wait ends with fewer beam doses than beams it throws EVemraError with what broke: the
// client's error text when the server ended the stream with an error status, a line naming the
// inactivity limit when the server fell silent, else "Server calculation fault !". A call that
// fails throws the client's error. The collector must outlive the client's stream.
std::vector<zarn::dosecalc::TBeamDose> CalculateBeamDoses(zarn::dosecalc::TDoseCalcService_Client& client,
                                                          zarn::dosecalc::TBeamDoseCollector& collector,
                                                          const zarn::dosecalc::TPlan_& request, size_t n,
                                                          TProgressBar* bar, int pumps);

// The text of a wait that the server's silence ended: "No message from the server within the
// inactivity limit of 10 min !" (whole minutes, else whole seconds, else milliseconds).
std::string InactivityText(std::chrono::milliseconds limit);

// The text of a 16-byte short string of the settings: a length byte, then up to 15 Latin-1
// characters.
QString ShortStringText(const uint8_t (&s)[16]);

// The bolus and table top that a calculation wrote into the body model go out again: those of the
// plan and of every plan its beams belong to, each when present and switched on.
void SwitchOutBolusAndTableTop(TOzarovaciPlan& plan);

}  // namespace dose_service
