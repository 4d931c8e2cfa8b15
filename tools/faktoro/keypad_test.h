// The keypad test: the PAD310, restarted in its test start-up, asks bus
// address 0x9999 what to show; the tool answers with the start screen, the
// input screen and the done screen, and the operator must type "159.".
#pragma once

#include "engineclient/engine_service_link.h"
#include "platform/sync/event.h"

namespace faktoro {

class CProcedure;

// Set when the operator pressed Enter on the start screen, and when "159."
// was typed. Program-wide, manual reset.
platform::Event& KeypadLoginEvent();
platform::Event& KeypadTestDoneEvent();

// The record callback of the test's sink: the step travels in the selector
// (1 start, 2 input, 3 done); both display lines are sent padded to 16.
void OnKeypadTestRecord(FrameRecord* record);
void ShowKeypadTestStart(FrameRecord* record);
void HandleKeypadTestInput(FrameRecord* record);
void ShowKeypadTestDone(FrameRecord* record);

// Maps 0x9999 to a sink of its own, reboots the keypad over the procedure's
// connection and waits for the two steps; after a time-out R repeats the test
// and any other key skips it (counted).
void RunKeypadTest(CProcedure& procedure, IEngineLink* engine);

}  // namespace faktoro
