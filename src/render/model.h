#pragma once
// The game's KV6 models and drawing them with the current model matrix.
#include "render/kv6.h"

// Every model of the game, loaded from model_files.
struct Models {
    Kv6Model playerdead, playerhead, playertorso, playertorsoc, playerarms, playerleg, playerlegc;
    Kv6Model intel, tent;
    Kv6Model semi, smg, shotgun, spade, block, grenade;
    Kv6Model semi_tracer, smg_tracer, shotgun_tracer;
    Kv6Model semi_casing, smg_casing, shotgun_casing;
};
extern Models models;

// One model file with its scale and the largest extent it may have (0: no limit).
struct ModelFile {
    const char* path;
    Kv6Model* model;
    float scale;
    float limit;
};
constexpr int MODEL_FILE_COUNT = 21;
extern const ModelFile model_files[MODEL_FILE_COUNT];

// Weapon-indexed tables (0 rifle, 1 sub-machine gun, 2 shotgun); null for any other value.
Kv6Model* model_gun(int weapon);
Kv6Model* model_tracer(int weapon);
Kv6Model* model_casing(int weapon);

// What the point shader reads from the frame: set by the world pass (fog colour and whether
// the world pass is running, which makes points fade into the fog).
extern bool model_world_pass;
extern float model_fog_color[3];

// Loads every model of model_files from kv6/ (a missing file ends the program), marks the block
// model colorize and checks the sizes; installs the release of built models before settings saves.
void model_init();
// Releases every built model so that the next draw rebuilds it in the current style.
void model_release_all();

// Draws the model at model_matrix (its pivot at the origin) for a team (0, 1; 2 or 255: none).
// In cube style the first call only builds the meshes. Null draws nothing.
void kv6_render(Kv6Model* model, int team);
// Deletes both GPU meshes and clears `built`.
void kv6_release(Kv6Model* model);
