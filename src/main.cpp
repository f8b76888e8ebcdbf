// Entry point: start-up, the frame loop and the exit clean-up.
#include "audio/sound.h"
#include "core/clock.h"
#include "core/config.h"
#include "core/file.h"
#include "core/folders.h"
#include "core/log.h"
#include "core/main_loop.h"
#include "core/platform.h"
#include "core/version.h"
#include "core/window.h"
#include "game/camera.h"
#include "game/controls.h"
#include "game/game.h"
#include "game/grenade.h"
#include "game/particle.h"
#include "game/player.h"
#include "game/tracer.h"
#include "game/weapon.h"
#include "net/demo_session.h"
#include "net/game_state.h"
#include "net/map_transfer.h"
#include "net/network.h"
#include "net/session.h"
#include "online/ping.h"
#include "online/practice_match.h"
#include "render/font.h"
#include "render/render.h"
#include "ui/hud.h"
#include "ui/hud_ingame.h"
#include "ui/hud_input.h"
#include "world/chunk.h"
#include "world/collapse.h"
#include "world/falling.h"
#include "world/map_query.h"
#include "world/world.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

// Written from a signal handler and read by the main loop, so it has the one integer type the C
// and C++ standards let a handler store to; volatile makes each pass of the loop read it afresh.
volatile sig_atomic_t close_requested = 0;
FrameTiming timing;

// Only raises the flag, since logging, GLFW and locks are off limits inside a handler. The loop in
// main turns it into a window close request before its next frame.
void on_signal(int) {
    close_requested = 1;
}

// Registered before glfwInit, so start-up failures are reported too. A null description becomes an
// empty string because %s must not receive null.
void on_glfw_error(int code, const char* description) {
    log_fatal("Major error occured: [%i] %s", code, description ? description : "");
}

void open_log_file() {
    time_t now = time(nullptr);
    struct tm local;
    platform_localtime(now, &local);
    char name[32];
    strftime(name, sizeof(name), "%m-%d-%Y.log", &local);
    if(FILE* f = platform_fopen(folders_path(folders.logs, name).c_str(), "a"))
        log_set_file(f);
}

void init_subsystems() {
    render_init_state();
    world_init();
    collapse_init();
    const char* version = (const char*)glGetString(GL_VERSION);
    // Buffer objects and shaders need both a version above 1 and the entry points GLEW loaded.
    render_gl2 = render_gl2 && version && atoi(version) > 1;
    font_init();
    clock_set_source(window_time);
    player_init();
    particle_init();
    // A lost connection leaves the game for the server list.
    network_on_dropped = [] { hud_change(&hud_serverlist); };
    network_on_title = window_set_title;
    network_on_connecting = [](const char* host, int port) {
        char address[300];
        snprintf(address, sizeof(address), "%s:%i", host, port);
        hud_connecting_frame(address, nullptr);
    };
    network_init();
    ping_init();
    model_init();
    texture_init();
    sound_init();
    hud_init();
    chunk_init();
}

// Runs on the main thread after the loop ends (not from an at-exit handler, so that a fatal exit
// on another thread never touches the window or the connection).
void exit_cleanup() {
    ping_close();
    network_disconnect();
    practice_match_stop();
    // Every thread started in init_subsystems is ended and joined here, before main returns and
    // the globals they read are destroyed.
    world_threads_stop();
    sound_shutdown();
    // The window clock ends with the library; anything logged later reads the monotonic one.
    clock_set_source(nullptr);
    glfwTerminate();
}

// One frame: input → controls → one game step → network → drawing.
void run_frame() {
    double now = window_time();
    double dt = now - timing.last_frame_time;
    timing.last_frame_time = now;

    window_poll();
    hud_dispatch_input();
    controls_step(chat_open, selection_menu != SELECTION_NONE);
    game_step(timing, dt, hud_active->render_world, !render_map_is_loading());

    demo_play_update(dt);
    network_update();
    demo_record_update();

    hud_render_frame();
    if(sound_enabled)
        sound_update();
    window_swap();
    frame_sleep(frame_limiter_delay(settings.vsync, window_time() - timing.last_frame_time));
    frame_fps = frame_fps_from(dt, frame_fps);
}

// The usage as plain lines, without the log's prefixes: --help answers on stdout, a refused
// argument on stderr.
void print_usage(FILE* out, const char* program) {
    std::string usage[ARGS_USAGE_LINES];
    args_usage(program, usage);
    for(const std::string& line : usage)
        fprintf(out, "%s\n", line.c_str());
}

std::string working_directory() {
    std::string dir = platform_current_dir();
    return dir.empty() ? "?" : dir;
}

// The OpenGL identification strings; a driver may return none.
const char* gl_string(GLenum name) {
    const GLubyte* s = glGetString(name);
    return s ? (const char*)s : "(unknown)";
}

} // namespace

int main(int argc, char** argv) {
    platform_init();
    std::string address;
    bool portable = false;
    ArgsAction args = args_classify(argc, argv, &address, &portable);
    const char* program = argc > 0 ? argv[0] : nullptr;
    folders = folders_resolve(folders_platform(), portable);
    std::vector<std::string> where = folders_describe(folders, working_directory());
    // Answered before anything is written, so they work from anywhere.
    if(args == ARGS_HELP) {
        print_usage(stdout, program);
        printf("Files (%s; --portable or a config.ini in the working directory keeps them all there):\n",
               where[0].c_str());
        for(size_t i = 1; i < where.size(); i++)
            printf("  %s\n", where[i].c_str());
        return 0;
    }
    NetworkAddress parsed;
    if(args == ARGS_INVALID || (args == ARGS_CONNECT && !network_parse_address(address.c_str(), parsed))) {
        const char* refused = "";
        for(int i = 1; i < argc && !*refused; i++)
            if(strcmp(argv[i], "--portable") != 0)
                refused = argv[i];
        log_error("Unknown argument \"%s\"", refused);
        print_usage(stderr, program);
        return 2;
    }

    settings_defaults();
    folders_create(folders);

    log_level = LOG_INFO;
    open_log_file();
    srand((unsigned)time(nullptr));
    log_info("Game started!");
    {
        std::string line;
        for(int i = 1; i < argc; i++)
            line += std::string(i > 1 ? " \"" : "\"") + argv[i] + "\"";
        std::string files;
        for(const std::string& w : where)
            files += "; " + w;
        log_info("Glintmoor " GLINTMOOR_VERSION "; arguments: %s; working directory: %s%s",
                 argc > 1 ? line.c_str() : "none", working_directory().c_str(), files.c_str());
    }

    config_reload(folders_config_file().c_str());

    glfwSetErrorCallback(on_glfw_error);
    if(!glfwInit()) {
        log_fatal("GLFW3 init failed");
        return 1;
    }

    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 1);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
    if(settings.multisamples > 0)
        glfwWindowHint(GLFW_SAMPLES, settings.multisamples);
    glfwWindowHint(GLFW_COCOA_RETINA_FRAMEBUFFER, GLFW_FALSE);
    // The desktop entry's StartupWMClass: docks and task bars match the window to it.
    glfwWindowHintString(GLFW_X11_CLASS_NAME, "glintmoor");
    glfwWindowHintString(GLFW_X11_INSTANCE_NAME, "glintmoor");

    GLFWmonitor* primary = glfwGetPrimaryMonitor();
    window_handle = glfwCreateWindow(settings.xres, settings.yres, GAME_TITLE,
                                     settings.fullscreen ? primary : nullptr, nullptr);
    if(!window_handle) {
        log_fatal("Could not open window");
        glfwTerminate();
        return 1;
    }

    // Without a monitor or its mode the window stays where the system put it.
    const GLFWvidmode* mode = primary ? glfwGetVideoMode(primary) : nullptr;
    if(mode)
        glfwSetWindowPos(window_handle, (int)((mode->width - settings.xres) * 0.5),
                         (int)((mode->height - settings.yres) * 0.5));
    glfwShowWindow(window_handle);
    glfwMakeContextCurrent(window_handle);

    window_install_callbacks(window_handle);
    if(glfwRawMouseMotionSupported())
        glfwSetInputMode(window_handle, GLFW_RAW_MOUSE_MOTION, GLFW_TRUE);

    glewExperimental = GL_TRUE;
    GLenum glew = glewInit();
    // GLEW 2.2 reports "no GLX display" under some contexts although the entry points loaded.
    if(glew != GLEW_OK && glew != GLEW_ERROR_NO_GLX_DISPLAY) {
        log_error("Could not load extended OpenGL functions!");
        render_gl2 = false;
    } else {
        render_gl2 = true;
    }

    log_info("Vendor: %s", gl_string(GL_VENDOR));
    log_info("Renderer: %s", gl_string(GL_RENDERER));
    log_info("Version: %s", gl_string(GL_VERSION));

    if(settings.multisamples > 0) {
        glEnable(GL_MULTISAMPLE);
        log_info("MSAAx%i on", settings.multisamples);
    }
    while(glGetError() != GL_NO_ERROR) {
    }

    init_subsystems();
    platform_on_close_request(on_signal);
    window_apply_swap_interval();

    if(args == ARGS_DEMO) {
        // Seeking backwards starts the game over from the first packet.
        demo_play_reset = network_session_reset;
        std::string error, warning;
        if(!demo_play_open(address.c_str(), error, warning)) {
            log_error("Could not play the demo: %s", error.c_str());
            exit_cleanup();
            return 1;
        }
        if(!warning.empty())
            log_warn("%s", warning.c_str());
        hud_change(&hud_ingame);
    } else if(args == ARGS_CONNECT && network_connect(address.c_str())) {
        log_info("Connection to %s successful", address.c_str());
        hud_change(&hud_ingame);
    } else if(args != ARGS_BROWSER) {
        log_error("Error: Connection failed (use --help for instructions)");
        // A server that was reached but refused or did not answer leaves its reason on screen
        // for a moment before the program ends.
        if(network_session.centred_message.text[0]) {
            hud_connecting_frame(address.c_str() + strlen("qbl://"), network_session.centred_message.text);
            frame_sleep(2.0);
        }
        exit_cleanup();
        return 1;
    }

    while(!window_should_close()) {
        if(close_requested)
            window_request_close();
        run_frame();
    }

    exit_cleanup();
    log_info("Game closed normally");
    return 0;
}
