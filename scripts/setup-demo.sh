#!/usr/bin/env bash
# Makes a ready runtime folder for the demo voices, the English "slt" (the default, listed
# first) and the Catalan "ona":
#   config.cf                  the voices (Festival transcription, Debian's HTS voices); their
#                              Festival scripts and phone tables are named relative to the folder
#   random.<start>-<finish>.data  random bits of their emotion settings, written by the
#                              server's own "-rf" mode (one file per emotion pair, read by
#                              every voice that has the pair)
#   festival/festival          tts-festival (Festival's pipe mode with the feature lines
#                              computed natively) started with a smaller heap
#   festival/lib               a link to Debian's Festival library
#   voices                     a link to the folder of the voices' Festival scripts
# Usage: setup-demo.sh [--keep-config] [runtime-dir]   (default ./run; the server is started
# from inside that folder). --keep-config leaves an existing config.cf as it is, so that a
# service's set-up on every start keeps an administrator's edits.
# The script works from a checkout (scripts/setup-demo.sh: voices/, build/tts-server and
# build/tts-festival of the checkout) and installed (<prefix>/libexec/tts-server/setup-runtime:
# <prefix>/share/tts-server/voices, <prefix>/bin/tts-server and
# <prefix>/libexec/tts-server/tts-festival). TTS_SERVER names another server binary (its
# tts-festival is then the one beside it, where there is one); TTS_FESTIVAL names another
# Festival program (Debian's /usr/bin/festival runs the scripts' Scheme path). Running it
# again leaves existing random bits files as they are.
set -euo pipefail

script_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
if [[ -d $script_dir/../voices && -f $script_dir/../CMakeLists.txt ]]; then
  voices_dir=$(cd "$script_dir/../voices" && pwd)
  default_server=$(cd "$script_dir/.." && pwd)/build/tts-server
  default_festival=$(dirname "$default_server")/tts-festival
else
  prefix=$(cd "$script_dir/../.." && pwd)
  voices_dir=$prefix/share/tts-server/voices
  default_server=$prefix/bin/tts-server
  default_festival=$script_dir/tts-festival
fi
keep_config=false
if [[ ${1-} == --keep-config ]]; then
  keep_config=true
  shift
fi
runtime_dir=${1:-./run}
server=${TTS_SERVER:-$default_server}
if [[ -n ${TTS_SERVER-} && -x $(dirname "$TTS_SERVER")/tts-festival ]]; then
  default_festival=$(dirname "$TTS_SERVER")/tts-festival
fi
festival_program=${TTS_FESTIVAL:-$default_festival}

festival_library=/usr/share/festival
slt_voice_file=$festival_library/voices/us/cmu_us_slt_arctic_hts/hts/cmu_us_slt_arctic_hts.htsvoice
slt_script=voices/en_slt/text2lab.scm
# The IPA and X-SAMPA symbols of each front end's phones, for SSML phonemes and lexicons.
slt_phones=voices/phones/radio.txt
ona_voice_file=$festival_library/voices/catalan/upc_ca_ona_hts/hts/upc_ca_ona.htsvoice
ona_script=voices/ca_ona/text2lab.scm
ona_phones=voices/phones/upc_catalan.txt
# festival-ca's Catalan front end reads ISO-8859-15 text.
catalan_front_end=$festival_library/upc_catalan
# Every connection runs its own Festival. Its default heap of ten million cells costs about
# 300 MB of memory per child; one million cells still hold the analysis of the longest text
# a request may carry.
festival_heap_cells=1000000

# start finish f0_start f0_finish speed_start speed_finish (semitones; duration factors)
emotions=(
  "neutral neutral 0.0 0.0 1.0 1.0"
  "neutral happiness 0.0 3.0 1.0 0.9"
  "happiness neutral 3.0 0.0 0.9 1.0"
  "boredom neutral -2.0 0.0 1.15 1.0"
)

for needed in "$festival_library" "$slt_voice_file" "$voices_dir/${slt_script#voices/}" "$ona_voice_file" \
  "$voices_dir/${ona_script#voices/}" "$voices_dir/${slt_phones#voices/}" "$voices_dir/${ona_phones#voices/}" \
  "$catalan_front_end"; do
  [[ -e $needed ]] || { echo "setup-demo: $needed is missing (see scripts/install-deps.sh)" >&2; exit 1; }
done
[[ -x $server ]] || { echo "setup-demo: no server at $server; build it first" >&2; exit 1; }
[[ -x $festival_program ]] || { echo "setup-demo: no Festival program at $festival_program; build it first" >&2; exit 1; }

mkdir -p "$runtime_dir/festival"
runtime_dir=$(cd "$runtime_dir" && pwd)

# An INFO-format string: quoted, with backslashes and double quotes escaped.
info_string() {
  local text=${1//\\/\\\\}
  printf '"%s"' "${text//\"/\\\"}"
}

# One voice entry: name, locale, gender, voice file, Festival script, text encoding of the script's front
# end, its phone table, then the hts_engine parameters as "name value" words.
voice_entry() {
  local name=$1 locale=$2 gender=$3 voice_file=$4 script=$5 encoding=$6 phones=$7
  shift 7
  printf 'voice\n{\n'
  printf '    name %s\n' "$name"
  printf '    locale %s\n    gender %s\n' "$locale" "$gender"
  printf '    data\n    {\n        path %s\n    }\n' "$(info_string "$voice_file")"
  printf '    data_interp\n    {\n        0 1.0\n    }\n'
  printf '    parameters\n    {\n'
  while (($#)); do
    printf '        %s %s\n' "$1" "$2"
    shift 2
  done
  printf '    }\n'
  printf '    transcription_mode festival\n'
  printf '    festival\n    {\n        script %s\n        encoding %s\n        phones %s\n    }\n' \
    "$(info_string "$script")" "$encoding" "$(info_string "$phones")"
  for entry in "${emotions[@]}"; do
    read -r start finish f0_start f0_finish speed_start speed_finish <<< "$entry"
    printf '    emotion\n    {\n'
    printf '        emo_start %s\n        emo_finish %s\n' "$start" "$finish"
    printf '        f0_start %s\n        f0_finish %s\n' "$f0_start" "$f0_finish"
    printf '        speed_start %s\n        speed_finish %s\n' "$speed_start" "$speed_finish"
    printf '    }\n'
  done
  printf '}\n'
}

{
  voice_entry slt en_US female "$slt_voice_file" "$slt_script" utf-8 "$slt_phones" \
    sampling_rate 32000 fperiod 160 alpha 0.45 beta 0.0 uv_threshold 0.5
  voice_entry ona ca_ES female "$ona_voice_file" "$ona_script" iso-8859-15 "$ona_phones" \
    sampling_rate 16000 fperiod 80 alpha 0.42 beta 0.0 uv_threshold 0.5
} > "$runtime_dir/config.cf.new"
if $keep_config && [[ -e $runtime_dir/config.cf ]]; then
  rm "$runtime_dir/config.cf.new"
else
  mv "$runtime_dir/config.cf.new" "$runtime_dir/config.cf"
fi

for entry in "${emotions[@]}"; do
  read -r start finish _ <<< "$entry"
  bits_file=random.$start-$finish.data
  if [[ ! -s $runtime_dir/$bits_file ]]; then
    (cd "$runtime_dir" && "$server" -rf "$bits_file")
  fi
done

rm -f "$runtime_dir/festival/festival"
# The program's path in single quotes, as the wrapper's shell reads it.
quoted_program=\'${festival_program//\'/\'\\\'\'}\'
printf '#!/bin/sh\nexec %s --heap %d "$@"\n' "$quoted_program" "$festival_heap_cells" \
  > "$runtime_dir/festival/festival"
chmod +x "$runtime_dir/festival/festival"
ln -sfn "$festival_library" "$runtime_dir/festival/lib"
ln -sfn "$voices_dir" "$runtime_dir/voices"

echo "Runtime folder ready in $runtime_dir: cd there and run $server"
