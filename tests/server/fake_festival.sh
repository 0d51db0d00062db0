#!/bin/bash
# Stands in for Festival in the server's load and fault tests: started as
# "festival --pipe", it reads Scheme lines from standard input and answers every
# convert_text command with feature lines the English demo voice can speak. The text of
# a command chooses the reply:
#   long N   N segments, for a long answer
#   slow     first writes the file busy.<pid> into its own directory (the test's Festival
#            directory), then waits up to a minute for a line on its input before the
#            usual reply; the test kills it in between
#   late     the usual reply after one second
#   nothing  no segments (an empty string)
#   stack-limit   no reply; the error text of Festival's reader running out of stack,
#                 after which Festival reads the next command as usual
#   error-lf      no reply; an error text ending in a line feed on standard error
#   error-inside  no reply; an error text with a line feed inside on standard error
#   error-crlf    no reply; an error text with carriage return and line feed pairs
#   anything else  four segments: pau hh ay pau
# While a file named "analyses" is in its directory, the text of every convert_text and
# convert_text_begin command is added to it as a line, before the reply.
# While a file named "hold" is in its directory, it answers no convert_text command (the
# warm-up analysis of a process started ahead of need among them).
# Asked whether the script can give its labels phrase by phrase, it says it cannot,
# unless a file named "piecewise" is in its directory. Then convert_text_begin counts
# eight segments for any text and each convert_text_next gives four of them (pau hh ay
# pau), except that for the text "fail-later" the second phrase is an error text.
set -u
directory=${0%/*}

# Prints the reply: feature lines of the phones given as arguments, between pauses.
# Each line holds 66 features: the phone, the phones beside it and 1 elsewhere (0 in the
# two pause-count columns). Built without starting processes, so a reply is quick.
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

command_prefix='(begin (print (convert_text "'
command_suffix='")) (fflush nil))'
begin_prefix='(begin (print (convert_text_begin "'
next_command='(begin (print (convert_text_next)) (fflush nil))'
phrase_text=""
phrases_given=0
while IFS= read -r line; do
    [[ $line == '(quit)' ]] && exit 0
    if [[ $line == *"(symbol-bound? 'convert_text_next)"* ]]; then
        if [[ -e $directory/piecewise ]]; then printf '"piecewise"\n'; else printf '"whole"\n'; fi
        continue
    fi
    if [[ $line == "$begin_prefix"*"$command_suffix" ]]; then
        phrase_text=${line#"$begin_prefix"}
        phrase_text=${phrase_text%"$command_suffix"}
        phrases_given=0
        [[ -e $directory/analyses ]] && printf '%s\n' "$phrase_text" >> "$directory/analyses"
        printf '"8"\n'
        continue
    fi
    if [[ $line == "$next_command" ]]; then
        ((++phrases_given))
        if [[ $phrase_text == fail-later ]] && ((phrases_given == 2)); then
            printf 'SIOD ERROR: the second phrase failed\n' >&2
        else
            printf '%s\n' "$short_reply"
        fi
        continue
    fi
    [[ $line == "$command_prefix"*"$command_suffix" ]] || continue
    while [[ -e $directory/hold ]]; do sleep 0.02; done
    text=${line#"$command_prefix"}
    text=${text%"$command_suffix"}
    [[ -e $directory/analyses ]] && printf '%s\n' "$text" >> "$directory/analyses"
    case $text in
    "long "*)
        phones=()
        for ((n = 0; n < ${text#long }; ++n)); do phones+=(hh ay); done
        segments "${phones[@]}"
        ;;
    slow)
        : > "$directory/busy.$$"
        read -r -t 60 _
        printf '%s\n' "$short_reply"
        ;;
    late)
        sleep 1
        printf '%s\n' "$short_reply"
        ;;
    nothing) printf '""\n' ;;
    stack-limit) printf 'SIOD ERROR: the currently assigned stack limit has been exceeded \n' >&2 ;;
    error-lf) printf 'SIOD ERROR: unbound variable : hello\n' >&2 ;;
    error-inside) printf 'first part\nsecond part' >&2 ;;
    error-crlf) printf 'first part\r\nsecond part\r\n' >&2 ;;
    *) printf '%s\n' "$short_reply" ;;
    esac
done
