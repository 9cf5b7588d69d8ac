/*
 * Reports a run to RunRecords, when there is one, as the caller is let in and again at the end.
 * NoteEnding, which ErrorTrap also calls, settles the outcome as it happens; RecordEnd falls back
 * on the carrier and time flags only if nothing was noted, then passes the outcome on with facts
 * gathered afresh from the door.
 */
#include "door/Door.h"

namespace marchfield {

namespace {

const char* LineKindName(LineKind kind) {
    switch (kind) {
        case LineKind::kDevice:
            return "device";
        case LineKind::kStdio:
            return "stdio";
        case LineKind::kSocket:
            return "socket";
        case LineKind::kTelnetSocket:
            return "telnet socket";
        case LineKind::kConnect:
            return "connect";
        case LineKind::kListen:
            return "listen";
        case LineKind::kAutomatic:
            break;
    }
    return "automatic";
}

RunFacts FactsOf(const Door& door) {
    RunFacts facts;
    facts.node = door.Node;
    facts.caller = door.LocalMode ? door.SysopName() : door.CallerName;
    facts.city = door.LocalMode ? "" : door.CallerInfoLine(3);
    facts.boardName = door.BoardName();
    if (door.LocalMode) {
        facts.dropFileKind = "local";
        facts.lineKind = "local";
        return facts;
    }
    // The launch-file path in ReadDoorFiles sets no kind, so an empty one stands for CALLINFO.BBS.
    facts.dropFileKind = door.CallerDropFileKind.empty() ? "CALLINFO.BBS" : door.CallerDropFileKind;
    // What the line reports comes first; if that is kAutomatic the settings decide, so kSocket
    // there gives "socket".
    const LineKind opened = door.platform.line().OpenedKind();
    facts.lineKind = LineKindName(opened != LineKind::kAutomatic ? opened : door.PortSettings.kind);
    return facts;
}

bool Refused(RunEnding ending) {
    return ending == RunEnding::kRefusedSecurity || ending == RunEnding::kRefusedRatio;
}

}  // namespace

void Door::NoteEnding(RunEnding ending, DoorFailure failure) {
    // The first ending stands: once error 53 is noted, a later call changes neither the ending nor
    // its number.
    if (Outcome.ending != RunEnding::kNotEnded) return;
    Outcome.ending = ending;
    Outcome.errorNumber = failure.number;
    Outcome.errorPlace = failure.position;
}

void Door::RecordAdmission() {
    RunAdmitted = true;
    if (RunRecords != nullptr) RunRecords->Admitted(FactsOf(*this));
}

// A run that ended before its caller was let in leaves no row, unless the caller was refused.
void Door::RecordEnd() {
    if (RunRecords == nullptr) return;
    if (Outcome.ending == RunEnding::kNotEnded) {
        // With both flags set the run counts as hung up, not as out of time.
        if (CarrierLost) {
            Outcome.ending = RunEnding::kHungUp;
        } else if (TimeExpired) {
            Outcome.ending = RunEnding::kTimeUp;
        }
    }
    if (!RunAdmitted && !Refused(Outcome.ending)) return;
    RunRecords->Ended(FactsOf(*this), Outcome);
}

}  // namespace marchfield
