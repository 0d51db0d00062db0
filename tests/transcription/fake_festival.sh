#!/bin/bash
# Stands in for Festival in the transcription tests: started as "festival --pipe", it
# reads Scheme lines from standard input and answers the convert_text command the way
# Festival prints a string. When the script it was sent defines convert_text_next, it
# also answers the phrase-by-phrase dialogue: the question whether that function is
# bound, then convert_text_begin with "lines N" (prints N; then each convert_text_next
# gives the next of ph1 .. phN, one a phrase, and an empty string after the last) or
# "broken N" (the same, but the second convert_text_next reports an error). What it saw goes into its own directory (the test's
# Festival directory):
#   started.<pid>  FESTLIBDIR, the arguments and the ignored-signal mask
#   input.<pid>    every line it read
# The text of a command chooses the reply:
#   Hello world.     one feature line (the pool's warm-up analysis)
#   lines N          N feature lines with the phones ph1 .. phN
#   crlf N           the same, lines ended by carriage return and line feed
#   empty            an empty string
#   error            an error message on standard error and no output
#   die              ends without a reply
#   die mid reply    ends after half a reply
#   die leaving a holder
#                    ends without a reply; a background process it started keeps its
#                    output and error open for 30 seconds (its id goes into holder.<pid>)
#   hang             no reply
#   slow             8 lines, one every 0.2 seconds
#   busy             computes for a second without output, then 2 lines
#   late             a reply with the phone aa; 0.5 seconds later a second one (bb)
#   quiet            no reply (the reply already came with "late")
set -u
directory=$(dirname "$0")
{
    printf '%s\n' "${FESTLIBDIR-unset}" "$*"
    grep '^SigIgn' "/proc/$$/status"
} > "$directory/started.$$"

feature_line() {
    local line="prev $1 next"
    for ((column = 4; column <= 66; ++column)); do line+=" 0"; done
    printf '%s' "$line"
}

numbered_lines() {
    local count=$1 ending=$2 lines=""
    for ((n = 1; n <= count; ++n)); do
        ((n > 1)) && lines+=$ending
        lines+=$(feature_line "ph$n")
    done
    printf '%s' "$lines"
}

command_prefix='(begin (print (convert_text "'
begin_prefix='(begin (print (convert_text_begin "'
command_suffix='")) (fflush nil))'
next_command='(begin (print (convert_text_next)) (fflush nil))'
piecewise=no
phrases=0
given=0
broken=no
while IFS= read -r line; do
    printf '%s\n' "$line" >> "$directory/input.$$"
    [[ $line == '(quit)' ]] && exit 0
    [[ $line == '(define (convert_text_next'* ]] && piecewise=yes
    if [[ $line == *"(symbol-bound? 'convert_text_next)"* ]]; then
        [[ $piecewise == yes ]] && printf '"piecewise"\n' || printf '"whole"\n'
        continue
    fi
    if [[ $piecewise == yes && $line == "$begin_prefix"*"$command_suffix" ]]; then
        text=${line#"$begin_prefix"}
        text=${text%"$command_suffix"}
        phrases=${text#* }
        given=0
        [[ $text == broken* ]] && broken=yes || broken=no
        printf '"%s"\n' "$phrases"
        continue
    fi
    if [[ $piecewise == yes && $line == "$next_command" ]]; then
        if ((given >= phrases)); then
            printf '""\n'
        elif ((given == 1)) && [[ $broken == yes ]]; then
            printf 'SIOD ERROR: the second phrase failed\n' >&2
        else
            given=$((given + 1))
            printf '"%s"\n' "$(feature_line "ph$given")"
        fi
        continue
    fi
    [[ $line == "$command_prefix"*"$command_suffix" ]] || continue
    text=${line#"$command_prefix"}
    text=${text%"$command_suffix"}
    case $text in
    "Hello world.") printf '"%s"\n' "$(numbered_lines 1 $'\n')" ;;
    "lines "*) printf '"%s"\n' "$(numbered_lines "${text#lines }" $'\n')" ;;
    "crlf "*) printf '"%s"\r\n' "$(numbered_lines "${text#crlf }" $'\r\n')" ;;
    empty) printf '""\n' ;;
    error) printf 'SIOD ERROR: unbound variable : convert_text\n' >&2 ;;
    die) exit 3 ;;
    "die leaving a holder") sleep 30 & printf '%s\n' "$!" > "$directory/holder.$$"; exit 3 ;;
    "die mid reply") printf '"%s\n%s' "$(feature_line ph1)" "prev ph2 next 0 0"; exit 0 ;;
    hang | quiet) ;;
    slow)
        printf '"%s' "$(feature_line ph1)"
        for ((n = 2; n <= 8; ++n)); do
            sleep 0.2
            printf '\n%s' "$(feature_line "ph$n")"
        done
        printf '"\n'
        ;;
    busy)
        start=$EPOCHREALTIME
        while ((${EPOCHREALTIME/./} - ${start/./} < 1000000)); do :; done
        printf '"%s"\n' "$(numbered_lines 2 $'\n')"
        ;;
    late)
        printf '"%s"' "$(feature_line aa)"
        sleep 0.5
        printf '\n"%s"\n' "$(feature_line bb)"
        ;;
    *) printf 'fake festival: unknown text %s\n' "$text" >&2 ;;
    esac
done
