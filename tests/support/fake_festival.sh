#!/usr/bin/env bash
# Stands in for Festival in every test that runs a fake one (the server's load and fault
# tests, the pool's and the dialogue's): started as "festival --pipe", it reads Scheme lines
# from standard input and answers the convert_text command the way Festival prints a
# string. What it saw goes into its own directory (the test's Festival directory):
#   started.<pid>  FESTLIBDIR, the arguments and the ignored-signal mask
#   input.<pid>    every line it read
# While a file named "analyses" is in that directory, the text of every convert_text and
# convert_text_begin command is added to it as a line, before the reply. While a file
# named "hold" is in that directory, it answers no convert_text command (the
# warm-up analysis of a process started ahead of need among them).
#
# The text of a command chooses the reply. Two kinds of feature lines: "segments" lines
# the English demo voice can speak (66 features: the phone, the phones beside it and 1
# elsewhere, 0 in the two pause-count columns), and numbered lines "prev phN next 0 ..."
# whose phones a test can count.
#   lines N          N numbered lines with the phones ph1 .. phN
#   crlf N           the same, lines ended by carriage return and line feed
#   long N           segments: N times hh ay between pauses, for a long answer
#   empty            an empty string
#   slow             first writes the file busy.<pid>, then waits up to a minute for a line
#                    on its input before the usual reply; the test kills it in between
#   late             the usual reply after one second
#   trickle          8 numbered lines, one every 0.2 seconds
#   busy             computes for a second without output, then 2 numbered lines
#   twice            a reply with the phone aa; 0.5 seconds later a second one (bb)
#   quiet, hang      no reply (for "quiet", the reply already came with "twice")
#   error            Festival's error for an unbound convert_text on standard error
#   error-lf         no reply; an error text ending in a line feed on standard error
#   error-inside     no reply; an error text with a line feed inside on standard error
#   error-crlf       no reply; an error text with carriage return and line feed pairs
#   stack-limit      no reply; the error text of Festival's reader running out of stack,
#                    after which Festival reads the next command as usual
#   die              ends without a reply
#   die mid reply    ends after half a reply
#   die leaving a holder
#                    ends without a reply; a background process it started keeps its
#                    output and error open for 30 seconds (its id goes into holder.<pid>)
#   anything else    the usual reply: segments pau hh ay pau
#
# Phrase by phrase: asked whether the script can give its labels phrase by phrase, it says
# it can when the script it was sent defines convert_text_next or a file named "piecewise"
# is in its directory. Then convert_text_begin of "lines N" counts N segments and each
# convert_text_next gives the next numbered line; of any other text it counts eight
# segments and each convert_text_next gives the usual reply. For "broken N" and
# "fail-later" the second phrase is an error text; after the last phrase comes an empty
# string.
set -u
directory=$(dirname "$0")
{
    printf '%s\n' "${FESTLIBDIR-unset}" "$*"
    grep '^SigIgn' "/proc/$$/status"
} > "$directory/started.$$"

# Replies built without starting processes, so that each is quick.
columns=""
for ((column = 4; column <= 66; ++column)); do
    if ((column == 63 || column == 64)); then columns+=" 0"; else columns+=" 1"; fi
done
segments() {
    local phones=(0 pau "$@" pau 0) lines=""
    for ((n = 1; n + 1 < ${#phones[@]}; ++n)); do
        ((n > 1)) && lines+=$'\n'
        lines+="${phones[n - 1]} ${phones[n]} ${phones[n + 1]}$columns"
    done
    printf '"%s"\n' "$lines"
}
short_reply=$(segments hh ay)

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
defines_next=no
# The phrase-by-phrase dialogue under way: its phrases, those given, whether the second fails.
phrases=0
given=0
numbered=no
broken=no
while IFS= read -r line; do
    printf '%s\n' "$line" >> "$directory/input.$$"
    [[ $line == '(quit)' ]] && exit 0
    [[ $line == '(define (convert_text_next'* ]] && defines_next=yes
    if [[ $line == *"(symbol-bound? 'convert_text_next)"* ]]; then
        if [[ $defines_next == yes || -e $directory/piecewise ]]; then printf '"piecewise"\n'; else printf '"whole"\n'; fi
        continue
    fi
    if [[ $line == "$begin_prefix"*"$command_suffix" ]]; then
        text=${line#"$begin_prefix"}
        text=${text%"$command_suffix"}
        [[ -e $directory/analyses ]] && printf '%s\n' "$text" >> "$directory/analyses"
        given=0
        [[ $text == "broken "* || $text == fail-later ]] && broken=yes || broken=no
        if [[ $text == "lines "* || $text == "broken "* ]]; then
            numbered=yes
            phrases=${text#* }
            printf '"%s"\n' "$phrases"
        else
            numbered=no
            phrases=2
            printf '"8"\n'
        fi
        continue
    fi
    if [[ $line == "$next_command" ]]; then
        if ((given >= phrases)); then
            printf '""\n'
        elif ((given == 1)) && [[ $broken == yes ]]; then
            printf 'SIOD ERROR: the second phrase failed\n' >&2
        else
            given=$((given + 1))
            if [[ $numbered == yes ]]; then printf '"%s"\n' "$(feature_line "ph$given")"; else printf '%s\n' "$short_reply"; fi
        fi
        continue
    fi
    [[ $line == "$command_prefix"*"$command_suffix" ]] || continue
    while [[ -e $directory/hold ]]; do sleep 0.02; done
    text=${line#"$command_prefix"}
    text=${text%"$command_suffix"}
    [[ -e $directory/analyses ]] && printf '%s\n' "$text" >> "$directory/analyses"
    case $text in
    "lines "*) printf '"%s"\n' "$(numbered_lines "${text#lines }" $'\n')" ;;
    "crlf "*) printf '"%s"\r\n' "$(numbered_lines "${text#crlf }" $'\r\n')" ;;
    "long "*)
        phones=()
        for ((n = 0; n < ${text#long }; ++n)); do phones+=(hh ay); done
        segments "${phones[@]}"
        ;;
    empty) printf '""\n' ;;
    slow)
        : > "$directory/busy.$$"
        read -r -t 60 _
        printf '%s\n' "$short_reply"
        ;;
    late)
        sleep 1
        printf '%s\n' "$short_reply"
        ;;
    trickle)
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
    twice)
        printf '"%s"' "$(feature_line aa)"
        sleep 0.5
        printf '\n"%s"\n' "$(feature_line bb)"
        ;;
    hang | quiet) ;;
    error) printf 'SIOD ERROR: unbound variable : convert_text\n' >&2 ;;
    error-lf) printf 'SIOD ERROR: unbound variable : hello\n' >&2 ;;
    error-inside) printf 'first part\nsecond part' >&2 ;;
    error-crlf) printf 'first part\r\nsecond part\r\n' >&2 ;;
    stack-limit) printf 'SIOD ERROR: the currently assigned stack limit has been exceeded \n' >&2 ;;
    die) exit 3 ;;
    "die mid reply") printf '"%s\n%s' "$(feature_line ph1)" "prev ph2 next 0 0"; exit 0 ;;
    "die leaving a holder") sleep 30 & printf '%s\n' "$!" > "$directory/holder.$$"; exit 3 ;;
    *) printf '%s\n' "$short_reply" ;;
    esac
done
