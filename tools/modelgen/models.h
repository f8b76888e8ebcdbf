#pragma once
// Every KV6 model of the game, described in code.
#include "render/kv6.h"

#include <string>
#include <vector>

struct GeneratedModel {
    std::string name; // file name inside kv6/
    Kv6Model model;
};

// The models in the client's load order; deterministic.
std::vector<GeneratedModel> modelgen_all();
