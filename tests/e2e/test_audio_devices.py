"""The microphone a child actually uses: a headset's microphone appears while the program runs, is
chosen under 音频设备, the microphone test's level follows speech played into it (and not into the
system's default microphone), its three seconds play back on the speaker, leaving the test gives
the microphone back, and a voice turn reaches the lesson service from that microphone alone."""

import math
import os
import struct
import time

from orvela_e2e import (
    SIGN_IN_TIMEOUT,
    extra_microphone,
    loudness,
    play_into_microphone,
    push_to_talk,
    push_to_talk_button,
    record_speaker,
    recording_streams,
    sign_in,
    synthesised_speech,
    user_chip,
    wait_enabled,
    wait_until,
    wav_seconds,
)

TRIAL = "13800000001"  # a trial user: the lesson opens at once
HEADSET = "耳机麦克风"
TONE_HZ = 220.0  # what push_to_talk speaks
SPEECH = "小朋友们好，今天我们来数一数。一，二，三，四，五，六，七，八，九，十。"


def loudness_of(pcm):
    """Root mean square of 16 kHz mono PCM16."""
    count = len(pcm) // 2
    samples = struct.unpack(f"<{count}h", pcm[: count * 2])
    return math.sqrt(sum(s * s for s in samples) / max(count, 1))


def dominant_frequency(pcm):
    """The frequency of a steady tone in 16 kHz mono PCM16, from its zero crossings where it is loud."""
    count = len(pcm) // 2
    samples = [s for s in struct.unpack(f"<{count}h", pcm[: count * 2])]
    loud = [i for i, s in enumerate(samples) if abs(s) > 2000]
    if not loud:
        return 0.0
    part = samples[loud[0] : loud[-1]]
    crossings = sum(1 for a, b in zip(part, part[1:]) if (a < 0) != (b < 0))
    return crossings / 2 / (len(part) / 16000)


def levels_while(app, level, player):
    """The level display's values, read until `player` (feeding a microphone) has finished."""
    seen = []
    wait_until(lambda: seen.append(level.currentValue) or not player.running(), "the speech to be played", 60)
    return seen


def test_choose_the_headset_test_it_and_talk_through_it(app):
    user = sign_in(app, TRIAL)
    push_to_talk_button(app, SIGN_IN_TIMEOUT)
    speech = synthesised_speech(app, SPEECH)
    assert wav_seconds(speech) > 4, "espeak-ng gave too little speech"

    with extra_microphone(app, "orvela_headset", HEADSET) as headset:
        # Choose the headset's microphone: the list follows the devices of the running program.
        app.click(user_chip(app, user["name"]))
        settings = app.find("panel", "设置")
        microphone = app.find("push button", "麦克风", root=settings)
        wait_until(lambda: microphone.description == "跟随系统", "the microphone row to follow the system")
        app.click(microphone)
        choice = app.find("panel", "麦克风")
        app.click(app.find("push button", HEADSET, SIGN_IN_TIMEOUT, root=choice))
        app.gone("panel", "麦克风")
        wait_until(lambda: microphone.description == HEADSET, f"the microphone row to show {HEADSET}")
        app.screenshot("chosen")

        # The test listens on the headset.
        app.click(app.find("push button", "测试麦克风", root=settings))
        test_page = app.find("panel", "测试麦克风")
        app.find("label", "请说几句话", root=test_page)
        app.find("label", "麦克风：" + HEADSET, root=test_page)
        action = wait_enabled(app, app.find("push button", "录音三秒并回放", root=test_page))
        level = app.find("animation", "音量", root=test_page).queryValue()
        wait_until(lambda: recording_streams(app, "orvela_headset") == 1, "the test to record from the headset")
        assert recording_streams(app, "orvela_mic") == 0

        # Speech into the system's default microphone leaves the level still; into the headset it moves.
        quiet = levels_while(app, level, play_into_microphone(app, speech))
        assert max(quiet) == 0, f"the level moved with the other microphone: {sorted(set(quiet))}"
        player = play_into_microphone(app, speech, headset)
        heard = levels_while(app, level, player)
        assert max(heard) > 0 and len(set(heard)) > 2, f"the level did not follow the headset: {sorted(set(heard))}"

        # Three seconds recorded from the headset come back on the speaker.
        speaker, speaker_file = record_speaker(app)
        try:
            player = play_into_microphone(app, speech, headset)
            wait_until(lambda: level.currentValue > 0, "the speech to reach the test")
            app.click(action)
            wait_until(lambda: action.name.startswith("正在录音"), "the recording to start")
            app.screenshot("recording")
            wait_until(lambda: action.name == "正在回放", "the playback to start", 15)
            played_from = time.monotonic()
            playback_offset = os.path.getsize(speaker_file) if os.path.exists(speaker_file) else 0
            app.screenshot("playing")
            wait_until(lambda: action.name == "录音三秒并回放", "the playback to end", 20)
            assert time.monotonic() - played_from > 2.0, "the playback ended before its three seconds"
            player.stop()
        finally:
            speaker.stop()
        played = loudness(speaker_file, playback_offset / 32000, playback_offset / 32000 + 3)
        assert played > 300, f"the speaker did not play the recording back (RMS {played:.0f})"

        # Leaving the test gives the microphone back at once.
        app.press_key("Escape")
        app.gone("panel", "测试麦克风")
        wait_until(lambda: recording_streams(app, "orvela_headset") == 0, "the headset's microphone to be released")
        app.click(app.find("push button", "关闭", root=settings))
        app.gone("panel", "设置")

        # A voice turn through the headset: the default microphone hears silence only, so the
        # tone the service received came from the headset.
        seen = push_to_talk(app, seconds=2.0, feed=headset)
        assert "responding" in seen
        app.screenshot("answered")
        status, pcm = app.control_call("/utterance?user=" + TRIAL)
        assert status == 200, f"the lesson service kept no utterance ({status})"
        seconds = len(pcm) / 32000
        assert seconds >= 1.0, f"the service received {seconds:.2f} s of audio"
        heard = loudness_of(pcm)
        assert heard > 1000, f"the service received near silence (RMS {heard:.0f})"
        pitch = dominant_frequency(pcm)
        assert abs(pitch - TONE_HZ) < 20, f"the service received {pitch:.0f} Hz, the headset heard {TONE_HZ:.0f} Hz"
