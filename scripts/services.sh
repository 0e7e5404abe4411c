# Starts the outside services the tests need, inside a private runtime folder:
# an Xvfb display, a private D-Bus session with an unlocked gnome-keyring, and a
# PulseAudio daemon with a null speaker and a virtual microphone.
# Source it; call orvela_services_start, and orvela_services_stop when done.
#
# The virtual microphone: audio played into the sink "orvela_mic_feed" is what the
# default source "orvela_mic" captures. What the program plays goes to the default
# sink "orvela_speaker", whose monitor is "orvela_speaker.monitor".
#
# A service that does not start is reported with the end of its log. Under CI (CI=true)
# orvela_services_start then fails; elsewhere the tests that need it skip.

# Reports that $1 did not start ($2: its log); returns 1 under CI.
_orvela_service_failed() {
  echo "services: $1 did not start" >&2
  if [ -n "${2:-}" ] && [ -s "$2" ]; then tail -n 20 "$2" | sed 's/^/  /' >&2; fi
  if [ "${CI:-}" = "true" ]; then
    echo "services: CI=true, so a missing service is an error" >&2
    return 1
  fi
  return 0
}

orvela_services_start() {
  ORVELA_SERVICES_DIR=$(mktemp -d /tmp/orvela-services.XXXXXX)
  export XDG_RUNTIME_DIR="$ORVELA_SERVICES_DIR/runtime"
  mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
  ORVELA_SERVICE_PIDS=()

  # X display
  local display=99
  while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
  Xvfb ":$display" -screen 0 1920x1080x24 -nolisten tcp -noreset >"$ORVELA_SERVICES_DIR/xvfb.log" 2>&1 &
  ORVELA_SERVICE_PIDS+=($!)
  export DISPLAY=":$display"
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
  if ! xdpyinfo >/dev/null 2>&1; then
    _orvela_service_failed "the X server (Xvfb on $DISPLAY)" "$ORVELA_SERVICES_DIR/xvfb.log" || return 1
  fi

  # D-Bus session and an unlocked keyring
  unset DBUS_SESSION_BUS_ADDRESS DBUS_SESSION_BUS_PID
  eval "$(dbus-launch --sh-syntax 2>>"$ORVELA_SERVICES_DIR/dbus.log")" || true
  if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
    _orvela_service_failed "the D-Bus session" "$ORVELA_SERVICES_DIR/dbus.log" || return 1
  else
    ORVELA_SERVICE_PIDS+=("$DBUS_SESSION_BUS_PID")
    export DBUS_SESSION_BUS_ADDRESS
  fi
  local keyring_home="$ORVELA_SERVICES_DIR/home"
  mkdir -p "$keyring_home/.local/share/keyrings"
  unset ORVELA_TEST_KEYRING GNOME_KEYRING_PID
  if [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] &&
    eval "$(printf 'orvela-test-keyring' | HOME="$keyring_home" XDG_DATA_HOME="$keyring_home/.local/share" \
        gnome-keyring-daemon --unlock --components=secrets 2>>"$ORVELA_SERVICES_DIR/keyring.log")"; then
    [ -n "${GNOME_KEYRING_PID:-}" ] && ORVELA_SERVICE_PIDS+=("$GNOME_KEYRING_PID")
  fi
  local secrets=""
  for _ in $(seq 50); do
    secrets=$(dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null || true)
    case "$secrets" in *"boolean true"*) break ;; esac
    sleep 0.1
  done
  case "$secrets" in
    *"boolean true"*) export ORVELA_TEST_KEYRING=1 ;;
    *) _orvela_service_failed "the keyring (gnome-keyring-daemon)" "$ORVELA_SERVICES_DIR/keyring.log" || return 1 ;;
  esac

  # PulseAudio
  export PULSE_RUNTIME_PATH="$XDG_RUNTIME_DIR/pulse"
  export PULSE_STATE_PATH="$ORVELA_SERVICES_DIR/pulse-state"
  mkdir -p "$PULSE_RUNTIME_PATH" "$PULSE_STATE_PATH"
  pulseaudio --daemonize=no --exit-idle-time=-1 --disallow-exit -n \
    --load=module-native-protocol-unix \
    --load="module-null-sink sink_name=orvela_speaker rate=48000" \
    --load="module-null-sink sink_name=orvela_mic_feed rate=16000 channels=1" \
    --load="module-remap-source source_name=orvela_mic master=orvela_mic_feed.monitor" \
    >"$ORVELA_SERVICES_DIR/pulse.log" 2>&1 &
  ORVELA_SERVICE_PIDS+=($!)
  for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
  if pactl set-default-sink orvela_speaker >/dev/null 2>&1 && pactl set-default-source orvela_mic >/dev/null 2>&1; then
    :
  else
    _orvela_service_failed "PulseAudio with the null speaker and the virtual microphone" \
      "$ORVELA_SERVICES_DIR/pulse.log" || return 1
  fi
  export ORVELA_SERVICES_DIR
}

orvela_services_stop() {
  local pid
  for pid in "${ORVELA_SERVICE_PIDS[@]:-}"; do
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  done
  pkill -f "gnome-keyring-daemon.*$ORVELA_SERVICES_DIR" 2>/dev/null || true
  [ -n "${ORVELA_SERVICES_DIR:-}" ] && rm -rf "$ORVELA_SERVICES_DIR"
}
