#pragma once
// The client's one clock, in seconds. Until a source is set it is a monotonic clock counting from
// its first reading; the client sets the window layer's clock at start-up so that the frame loop,
// the game, the network and the log limiter all read the same time, and tests set a clock they
// advance by hand. Safe from any thread.

using ClockSource = double (*)();

[[nodiscard]] double clock_now();
// Makes `source` the clock (null: the monotonic one again); returns the source it replaces.
ClockSource clock_set_source(ClockSource source);
