/*
 * Builds the Scheme text that gives Festival fixed pronunciations, and holds the prelude that acts
 * on it. scheme_marks turns token marks into the list that text2lab_mark_tokens takes, while the
 * two lexicon functions each return one complete command ended by a line feed. Text passes through
 * scheme_string and syllables through scheme_syllables, so quoting and list layout are each
 * decided in one place. An alias command calls a prelude function and so must follow the prelude;
 * an entry command calls lex.add.entry directly.
 */
#include "transcription/festival_scheme.h"

namespace tts {

// A phones mark travels through the lexicon lookup as a tag: for token 3 the word gets hg_pos
// text2lab_phones_3, the pre hook finds that tag in text2lab_pronounced and notes the syllables,
// and the post hook puts them into the entry and clears the note, so the next word is unaffected.
// A non-nil text2lab_front_token_to_words shows that the hooks are in place; defvar keeps its
// value when the prelude is read again, which prevents wrapping token_to_words twice.
// text2lab_add_alias conses syllables last first, hence its final reverse.
const std::string_view festival_prelude = R"scheme(
(defvar text2lab_marks nil)
(defvar text2lab_front_token_to_words nil)
;; (tag syllables) of the words of the marked tokens, tag the word's hg_pos.
(defvar text2lab_pronounced nil)
;; The syllables of the lookup under way, set by its first hook for its second.
(defvar text2lab_pronunciation nil)

(define (text2lab_hook_list hooks)
  "HOOKS (nil, one function or a list of them) as a list."
  (cond ((null hooks) nil) ((pair? hooks) hooks) (t (list hooks))))

(define (text2lab_lookup_word word features)
  "Before a lexicon lookup: notes the syllables of a marked word."
  (set! text2lab_pronunciation (car (cdr (assq features text2lab_pronounced))))
  (list word features))

(define (text2lab_looked_up entry)
  "After a lexicon lookup: a marked word's entry takes its syllables."
  (if text2lab_pronunciation
      (let ((syllables text2lab_pronunciation))
        (set! text2lab_pronunciation nil)
        (list (car entry) (car (cdr entry)) syllables))
      entry))

(define (text2lab_token_number token)
  "The number from 1 of TOKEN in its utterance; the first call numbers them all."
  (if (equal? 0 (item.feat token "text2lab_token"))
      (let ((each (utt.relation.first (item.get_utt token) 'Token))
            (count 0))
        (while each
          (set! count (+ count 1))
          (item.set_feat each "text2lab_token" count)
          (set! each (item.next each)))))
  (item.feat token "text2lab_token"))

(define (text2lab_unmarked_words token name)
  "The front end's words for TOKEN, no marks applying (it may call token_to_words again)."
  (let ((marks text2lab_marks) (words nil))
    (set! text2lab_marks nil)
    (set! words (text2lab_front_token_to_words token name))
    (set! text2lab_marks marks)
    words))

(define (text2lab_token_to_words token name)
  "The words of TOKEN: as its mark says, else the front end's."
  (let ((mark (if text2lab_marks (assoc (text2lab_token_number token) text2lab_marks))))
    (cond
     ((null mark) (text2lab_front_token_to_words token name))
     ((eq 'phones (car (cdr mark)))
      (let ((tag (intern (format nil "text2lab_phones_%d" (car mark)))))
        (set! text2lab_pronounced (cons (list tag (car (cdr (cdr mark)))) text2lab_pronounced))
        (list (list (list 'name name) (list 'hg_pos tag)))))
     ((eq 'say-as (car (cdr mark)))
      (if (symbol-bound? 'text2lab_say_as)
          (text2lab_say_as token (car (cdr (cdr mark))) (cdr (cdr (cdr mark))))
          (text2lab_unmarked_words token name)))
     (t nil))))

(define (text2lab_mark_tokens marks)
  "Makes MARKS the marks of the analyses that follow (nil: none)."
  (if (and marks (null text2lab_front_token_to_words))
      (begin
        (set! text2lab_front_token_to_words token_to_words)
        (set! token_to_words text2lab_token_to_words)
        (lex.set.pre_hooks (append (text2lab_hook_list (lex.set.pre_hooks nil)) (list text2lab_lookup_word)))
        (lex.set.post_hooks (append (text2lab_hook_list (lex.set.post_hooks nil)) (list text2lab_looked_up)))))
  (set! text2lab_marks marks)
  (set! text2lab_pronounced nil))

(define (text2lab_add_alias word alias)
  "Adds WORD to the lexicon, said as the text ALIAS is said: its words' syllables in a row."
  (let ((utt (eval (list 'Utterance 'Text alias)))
        (syllables nil))
    ;; Festival's modules up to the lexicon's lookup of the words.
    (mapcar (lambda (module) (module utt)) (list Initialize Text Token_POS Token POS Phrasify Word))
    (mapcar
     (lambda (syllable)
       (set! syllables
             (cons (list (mapcar item.name (item.relation.daughters syllable 'SylStructure))
                         (item.feat syllable "stress"))
                   syllables)))
     (utt.relation.items utt 'Syllable))
    (lex.add.entry (list word nil (reverse syllables)))))
)scheme";

namespace {

// Gives each syllable as its phone list and a stress digit, the shape lex.add.entry takes: an
// unstressed (h @) followed by a stressed (l ou) becomes (((h @) 0) ((l ou) 1)). No syllables give
// ().
std::string scheme_syllables(const Pronunciation& pronunciation)
{
    std::string text = "(";
    for (const Syllable& syllable : pronunciation) {
        // A size above 1 means a syllable already follows the opening parenthesis, so a blank is
        // due first.
        text += text.size() > 1 ? " ((" : "((";
        for (std::size_t i = 0; i < syllable.phones.size(); ++i)
            text += (i ? " " : "") + syllable.phones[i];
        text += syllable.stressed ? ") 1)" : ") 0)";
    }
    return text + ")";
}

} // namespace

std::string scheme_string(std::string_view text)
{
    std::string literal = "\"";
    for (const char byte : text) {
        switch (byte) {
        case '\\':
            literal += "\\\\";
            break;
        case '"':
            literal += "\\\"";
            break;
        case '\t':
            literal += "\\t";
            break;
        case '\n':
            literal += "\\n";
            break;
        case '\r':
            literal += "\\r";
            break;
        default:
            // The cast matters where char is signed: bytes from 0x80 up would otherwise be
            // negative, compare below 0x20 and turn into blanks, destroying every non-ASCII
            // character.
            literal += static_cast<unsigned char>(byte) < 0x20 ? ' ' : byte;
        }
    }
    return literal + '"';
}

// A silent mark on token 0 and a phones mark on token 2 give ((1 silent) (3 phones (((h @) 0)))).
// The result carries no quote of its own, so the command around it must supply one. No marks give
// (), the empty list.
std::string scheme_marks(const std::vector<TokenMark>& marks)
{
    std::string text = "(";
    for (const TokenMark& mark : marks) {
        // TokenMark counts tokens from 0, but text2lab_token_number counts from 1, hence the added
        // 1.
        text += (text.size() > 1 ? " (" : "(") + std::to_string(mark.token + 1);
        switch (mark.kind) {
        case TokenMark::Kind::phones:
            text += " phones " + scheme_syllables(mark.phones);
            break;
        case TokenMark::Kind::say_as:
            text += " say-as";
            // The first string is the say-as kind and the rest are its fields;
            // text2lab_token_to_words splits them by that position.
            for (const std::string& field : mark.reading)
                text += ' ' + scheme_string(field);
            break;
        case TokenMark::Kind::silent:
            text += " silent";
            break;
        }
        text += ')';
    }
    return text + ')';
}

std::string lexicon_entry_command(std::string_view word, const Pronunciation& pronunciation)
{
    // The quote keeps Scheme from evaluating the syllable list as a function call; the word needs
    // none, as a string literal evaluates to itself.
    return "(lex.add.entry (list " + scheme_string(word) + " nil (quote " + scheme_syllables(pronunciation) + ")))\n";
}

std::string lexicon_alias_command(std::string_view word, std::string_view alias)
{
    return "(text2lab_add_alias " + scheme_string(word) + ' ' + scheme_string(alias) + ")\n";
}

} // namespace tts
