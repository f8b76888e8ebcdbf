#pragma once
// Falling block groups cut out by the collapse check.

// Adopts finished groups from the collapse thread, then moves every falling group.
void falling_update(float dt);
