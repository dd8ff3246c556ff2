# Sourced by the test script: starts a private PulseAudio server whose default
# sink is an 8-bit mono 44100 Hz null sink named "tape", and its monitor the
# default source; stops it when the sourcing shell exits.

VORI_PULSE_DIR=$(mktemp -d)
chmod 700 "$VORI_PULSE_DIR"
export XDG_RUNTIME_DIR=$VORI_PULSE_DIR
export PULSE_RUNTIME_PATH=$VORI_PULSE_DIR/pulse
export PULSE_STATE_PATH=$VORI_PULSE_DIR/state
export PULSE_SERVER=unix:$VORI_PULSE_DIR/pulse/native
unset PULSE_SINK PULSE_SOURCE

stop_audio_server() {
  pactl exit >/dev/null 2>&1 || true
  [ -f "$PULSE_RUNTIME_PATH/pid" ] && kill "$(cat "$PULSE_RUNTIME_PATH/pid")" 2>/dev/null || true
  rm -rf "$VORI_PULSE_DIR"
}
trap stop_audio_server EXIT

pulseaudio -n --daemonize=yes --exit-idle-time=-1 --disallow-exit --use-pid-file=yes \
  --log-target=file:"$VORI_PULSE_DIR/server.log" \
  -L "module-native-protocol-unix auth-anonymous=1 socket=$VORI_PULSE_DIR/pulse/native" \
  -L "module-null-sink sink_name=tape format=u8 rate=44100 channels=1" \
  -L module-always-sink

for _ in $(seq 1 100); do
  pactl info >/dev/null 2>&1 && break
  sleep 0.1
done
pactl info >/dev/null
pactl set-default-sink tape
pactl set-default-source tape.monitor
