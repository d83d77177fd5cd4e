#!/bin/sh
# GATE.COM's figures beside their goals: its size from the build (and its
# image's, which the file holds packed), and from
# DOSBox runs (tests/dos/harness.py --measure) the most memory it holds while
# LOOP runs, beside the floor that any program holds (its PSP, environment
# and arena headers), and the deepest stack use, each over every gate
# scenario.
#
#   bench/dos_figures.sh [BUILD_DIR] [STACK_MARGIN]
#
# BUILD_DIR defaults to build/host; STACK_MARGIN is the margin the DOS
# scenarios keep free at the bottom of the stack (cmake/dos.cmake; the
# dos_figures target passes it).
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/host}
margin=${2:-512}

cmake --build "$build" --target gate_dos -j8 >/dev/null
size=$(stat -c %s "$build/GATE.COM")
image=$(stat -c %s "$build/GATE.COM.image")
measured=$(python3 "$root/tests/dos/harness.py" --measure --dosbox dosbox --helpers "$build/dos" \
  --gate "$build/GATE.COM" --work "$build/dos/measure")
held=$(echo "$measured" | sed -n 's/^most held while LOOP runs over .*: \([0-9]*\) bytes, floor.*/\1/p')
floor=$(echo "$measured" | sed -n 's/^most held while LOOP runs over .*, floor \([0-9]*\) .*/\1/p')
held_scenario=$(echo "$measured" | sed -n 's/^most held while LOOP runs over .*(\(.*\))$/\1/p')
deepest=$(echo "$measured" | sed -n 's/^deepest stack use over every gate scenario: \([0-9]*\) of .*/\1/p')
stack=$(echo "$measured" | sed -n 's/^deepest stack use over every gate scenario: [0-9]* of \([0-9]*\) bytes.*/\1/p')
scenario=$(echo "$measured" | sed -n 's/^deepest stack use over every gate scenario: .*(\(.*\))$/\1/p')

verdict() { if [ "$1" -le "$2" ]; then echo "met"; else echo "missed by $(($1 - $2))"; fi; }
printf '%-44s %-22s %-16s %s\n' "figure" "value" "goal" ""
printf '%-44s %-22s %-16s %s\n' "GATE.COM" "$size bytes" "<= 13,312" "$(verdict "$size" 13312) (budget)"
printf '%-44s %-22s\n' "  its image unpacked, as it runs" "$image bytes"
printf '%-44s %-22s %-16s %s\n' "held while LOOP runs (block, environment," "$held bytes" "<= 2,048" \
  "$(verdict "$held" 2048) ($held_scenario)"
printf '%-44s\n' "  arena headers, as LOOP.COM measures it;" "  the most where the gate starts LOOP itself)"
printf '%-44s %-22s\n' "  of it the floor any program holds (PSP," "$floor bytes"
printf '%-44s\n' "  environment, arena headers)"
printf '%-44s %-22s %-16s %s\n' "deepest stack use, every gate scenario" "$deepest of $stack bytes" \
  "<= $((stack - margin))" "$(verdict "$deepest" $((stack - margin))) ($scenario; margin $margin)"
echo
echo "$measured"
