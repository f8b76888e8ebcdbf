// "Apply changes" on the settings page sets the listener gain of a real (silent) OpenAL device.
#include "audio/al_fixture.h"
#include "core/config.h"
#include "ui/hud_pages.h"

#include "support/temp_config.h"

TEST_CASE("Apply on the settings page sets the listener gain to volume / 10 on a silent device") {
    if(!openal_driver("null", NULL_CONF))
        return;
    SoundSession session;
    TempConfig cfg;
    for(int volume : {7, 0, 10, 3}) {
        CAPTURE(volume);
        settings_edit = settings;
        settings_edit.volume = volume;
        CHECK(settings_apply());
        float gain = -1;
        alGetListenerf(AL_GAIN, &gain);
        CHECK(gain == doctest::Approx(volume / 10.0f));
        CHECK(cfg.file().find("vol                            = " + std::to_string(volume) + "\n") !=
              std::string::npos);
    }
}
