#include "online/ping.h"

// The sockets and the ping thread arrive with the server browser.
void ping_init() {}
void ping_close() {}
