#pragma once
// Server pinging over UDP.

void ping_init();
void ping_close();
