#pragma once
// Hands the window events of the last event processing on, in their order: key events through
// the bindings to the global key handler and the current screen, pointer, wheel and text to the
// screen's slots and its UI context, a resize to the font cache.

// Takes the window layer's queue; the frame loop calls it right after the window events were
// processed.
void hud_dispatch_input();
