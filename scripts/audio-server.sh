# SPDX-License-Identifier: GPL-2.0-or-later
# Sourced by the test script: starts a private PulseAudio server whose default
# sink is an 8-bit mono 44100 Hz null sink named "tape", and its monitor the
# default source; stops it when the sourcing shell exits. PULSE_SERVER names it.
#
# Beside it, when Debian's pipewire, pipewire-pulse and wireplumber are
# installed, starts the same null sink under PipeWire's pulse service in a
# runtime folder of its own, with a session bus of its own (WirePlumber will not
# run without one, and a CI machine has none); VORI_PIPEWIRE_SERVER names it.
# A test run with VORI_AUDIO_SERVER=pipewire uses that one instead.

VORI_PULSE_DIR=$(mktemp -d)
chmod 700 "$VORI_PULSE_DIR"
export XDG_RUNTIME_DIR=$VORI_PULSE_DIR
export PULSE_RUNTIME_PATH=$VORI_PULSE_DIR/pulse
export PULSE_STATE_PATH=$VORI_PULSE_DIR/state
export PULSE_SERVER=unix:$VORI_PULSE_DIR/pulse/native
unset PULSE_SINK PULSE_SOURCE VORI_PIPEWIRE_SERVER
VORI_PIPEWIRE_DIR=
VORI_PIPEWIRE_PIDS=()

stop_audio_server() {
  pactl exit >/dev/null 2>&1 || true
  [ -f "$PULSE_RUNTIME_PATH/pid" ] && kill "$(cat "$PULSE_RUNTIME_PATH/pid")" 2>/dev/null || true
  rm -rf "$VORI_PULSE_DIR"
  stop_pipewire_server
}
trap stop_audio_server EXIT

# Waits until the server at $1 answers, then makes the null sink "tape" and its
# monitor its defaults.
wait_and_choose_tape() {
  for _ in $(seq 1 100); do
    pactl -s "$1" info >/dev/null 2>&1 && break
    sleep 0.1
  done
  pactl -s "$1" info >/dev/null && pactl -s "$1" set-default-sink tape &&
    pactl -s "$1" set-default-source tape.monitor
}

pulseaudio -n --daemonize=yes --exit-idle-time=-1 --disallow-exit --use-pid-file=yes \
  --log-target=file:"$VORI_PULSE_DIR/server.log" \
  -L "module-native-protocol-unix auth-anonymous=1 socket=$VORI_PULSE_DIR/pulse/native" \
  -L "module-null-sink sink_name=tape format=u8 rate=44100 channels=1" \
  -L module-always-sink
wait_and_choose_tape "$PULSE_SERVER"

stop_pipewire_server() {
  local pid
  for pid in "${VORI_PIPEWIRE_PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${VORI_PIPEWIRE_PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
  VORI_PIPEWIRE_PIDS=()
  if [ -n "$VORI_PIPEWIRE_DIR" ]; then rm -rf "$VORI_PIPEWIRE_DIR"; fi
  VORI_PIPEWIRE_DIR=
}

# Its configuration, state and bus stay in its folder: the graph runs at
# 44100 Hz, so nothing is resampled, and WirePlumber looks for no sound card,
# camera or Bluetooth device.
start_pipewire_server() {
  VORI_PIPEWIRE_DIR=$(mktemp -d)
  chmod 700 "$VORI_PIPEWIRE_DIR"
  local dir=$VORI_PIPEWIRE_DIR
  mkdir -p "$dir/config/pipewire/pipewire.conf.d" "$dir/config/wireplumber/main.lua.d" \
    "$dir/config/wireplumber/bluetooth.lua.d"
  cat >"$dir/config/pipewire/pipewire.conf.d/tape.conf" <<'EOF'
context.properties = {
    default.clock.rate = 44100
    default.clock.allowed-rates = [ 44100 ]
}
EOF
  printf '%s\n' 'alsa_monitor.enabled = false' 'v4l2_monitor.enabled = false' \
    'libcamera_monitor.enabled = false' >"$dir/config/wireplumber/main.lua.d/60-tape.lua"
  echo 'bluez_monitor.enabled = false' >"$dir/config/wireplumber/bluetooth.lua.d/60-tape.lua"
  local -a environment=(env -u PULSE_SERVER -u PULSE_RUNTIME_PATH -u PULSE_STATE_PATH
    HOME="$dir" XDG_RUNTIME_DIR="$dir" XDG_CONFIG_HOME="$dir/config" XDG_STATE_HOME="$dir/state"
    XDG_DATA_HOME="$dir/data" DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/bus")
  "${environment[@]}" dbus-daemon --session --nofork --nopidfile --address="unix:path=$dir/bus" \
    >"$dir/dbus.log" 2>&1 &
  VORI_PIPEWIRE_PIDS+=($!)
  for _ in $(seq 1 50); do
    [ -S "$dir/bus" ] && break
    sleep 0.1
  done
  # WirePlumber and the pulse service give up at once when PipeWire is not
  # there yet: on a busy machine its socket may take a while.
  "${environment[@]}" pipewire >"$dir/pipewire.log" 2>&1 &
  VORI_PIPEWIRE_PIDS+=($!)
  for _ in $(seq 1 200); do
    [ -S "$dir/pipewire-0" ] && break
    sleep 0.1
  done
  local program
  for program in wireplumber pipewire-pulse; do
    "${environment[@]}" "$program" >"$dir/$program.log" 2>&1 &
    VORI_PIPEWIRE_PIDS+=($!)
  done
  export VORI_PIPEWIRE_SERVER=unix:$dir/pulse/native
  for _ in $(seq 1 100); do
    pactl -s "$VORI_PIPEWIRE_SERVER" info >/dev/null 2>&1 && break
    sleep 0.1
  done
  pactl -s "$VORI_PIPEWIRE_SERVER" load-module module-null-sink sink_name=tape format=u8 \
    rate=44100 channels=1 >/dev/null
  # The defaults are WirePlumber's to keep; it may not have started yet.
  for _ in $(seq 1 100); do
    wait_and_choose_tape "$VORI_PIPEWIRE_SERVER" 2>/dev/null && break
    sleep 0.1
  done
  pactl -s "$VORI_PIPEWIRE_SERVER" info | grep -qx 'Default Sink: tape' || {
    echo "PipeWire did not start:" >&2
    tail -n 20 "$dir"/*.log >&2
    return 1
  }
}

if command -v pipewire >/dev/null && command -v pipewire-pulse >/dev/null &&
  command -v wireplumber >/dev/null && command -v dbus-daemon >/dev/null; then
  start_pipewire_server
fi
