;; Text analysis for the English "slt" demo voice.
;;
;; Selects the front end of Festival's cmu_us_slt_arctic_hts voice and defines
;; convert_text, which analyses a text (tokens, words, phrases, syllables,
;; segments, pauses, intonation, durations) without synthesising a waveform and
;; returns one feature line per segment, lines separated by line feeds. A line
;; holds the 66 features of the voice's own hts/feat.list, in that order,
;; separated by single blanks; the server turns each line into a full-context
;; label. convert_text_begin and convert_text_next give the same lines phrase by
;; phrase, for answers that are sent while they are rendered.

(voice_cmu_us_slt_arctic_hts)

(defvar text2lab_feature_count 66)

(if (not (equal? (length hts_feats_list) text2lab_feature_count))
    (begin
      (format stderr "text2lab: the voice's feature list does not hold %d features\n"
              text2lab_feature_count)
      (error "text2lab: unexpected feature list")))

(define (text2lab_analyse utt)
  "Runs the steps of Festival's text-to-speech chain that the feature lines read: all but
the F0 targets (Int_Targets), which only a waveform synthesis of Festival's own reads,
and the waveform synthesis."
  (Initialize utt)
  (Text utt)
  (Token_POS utt)
  (Token utt)
  (POS utt)
  (Phrasify utt)
  (Word utt)
  (Pauses utt)
  (Intonation utt)
  (PostLex utt)
  (Duration utt)
  utt)

;; The name of the pause segments, which end phrases.
(defvar text2lab_pause "pau")

;; Features whose value is the same for every segment of an utterance. Festival
;; computes each of them by walking the whole utterance, so they are taken once per
;; utterance instead of once per segment.
(defvar text2lab_utterance_features '(lisp_total_syls lisp_total_words lisp_total_phrases))

(define (text2lab_join_pairs strings separator)
  "Joins neighbouring STRINGS pairwise with SEPARATOR."
  (let ((merged nil))
    (while strings
      (if (cdr strings)
          (begin
            (set! merged (cons (string-append (car strings) separator (car (cdr strings))) merged))
            (set! strings (cdr (cdr strings))))
          (begin
            (set! merged (cons (car strings) merged))
            (set! strings nil))))
    (reverse merged)))

(define (text2lab_join strings separator)
  "STRINGS joined by SEPARATOR. Merging pairs level by level copies the text once per
level rather than once per string."
  (if strings
      (begin
        (while (cdr strings)
          (set! strings (text2lab_join_pairs strings separator)))
        (car strings))
      ""))

;; The label made from a feature line counts the content words before the current one in
;; its phrase from 1, as it does the other positions; the voice was trained on labels that
;; count them from 0. The column holds the count less one, so that the label gets the
;; voice's value (a pause's column, which its label does not use, holds -1). The phrase's
;; position in the utterance (sub_phrases) stays as Festival gives it: the label's next
;; field is the phrase count less this column, which equals the voice's value only so.
(defvar text2lab_feature_offsets
  '((R:SylStructure.parent.parent.R:Word.content_words_in -1)))

(define (text2lab_feature_value segment name)
  "The value of feature NAME of SEGMENT as text, shifted when text2lab_feature_offsets
names it."
  (let ((offset (assoc name text2lab_feature_offsets)))
    (if offset
        (format nil "%d" (+ (car (cdr offset)) (item.feat segment name)))
        (format nil "%s" (item.feat segment name)))))

(define (text2lab_feature_line segment known)
  "The values of all features of SEGMENT, joined by blanks; KNOWN holds (name value)
pairs already computed for the utterance."
  (text2lab_join
   (mapcar (lambda (name)
             (let ((value (assoc name known)))
               (if value
                   (car (cdr value))
                   (text2lab_feature_value segment name))))
           hts_feats_list)
   " "))

(define (text2lab_known segment)
  "The (name value) pairs of the utterance-wide features, read at SEGMENT."
  (mapcar (lambda (name) (list name (format nil "%s" (item.feat segment name))))
          text2lab_utterance_features))

(define (text2lab_native)
  "Whether the program running this script computes feature lines itself: the server's
tts-festival defines tts_feature_lines, which gives the lines text2lab_feature_line gives,
computed natively (Festival's hts.scm features included, each syllable's, word's and
phrase's values read once) and put together phrase by phrase as convert_text_next gives
them. Festival itself does not, and this script then reads every feature through
item.feat."
  (symbol-bound? 'tts_feature_lines))

(define (text2lab_native_phrases utt)
  "The feature lines of UTT's phrases, from tts_feature_lines."
  (tts_feature_lines utt hts_feats_list text2lab_feature_offsets text2lab_pause))

(define (convert_text text)
  "One feature line per segment of TEXT, separated by line feeds."
  ;; Utterance does not evaluate its arguments, hence the eval of a built form (the text
  ;; stays a string object, it is never read again). The utterance stays bound while its
  ;; items are used: the garbage collector would free it, and its items with it,
  ;; otherwise.
  (let ((utt (text2lab_analyse (eval (list 'Utterance 'Text text)))))
    (if (text2lab_native)
        (text2lab_join (text2lab_native_phrases utt) "\n")
        (let ((segments (utt.relation.items utt 'Segment)))
          (if segments
              (let ((known (text2lab_known (car segments))))
                (text2lab_join (mapcar (lambda (segment) (text2lab_feature_line segment known)) segments)
                               "\n"))
              "")))))

;; The text given to convert_text_begin, kept for convert_text_next: its utterance (bound
;; here so that the garbage collector keeps it) and what is left to give, either the
;; feature lines of its phrases, computed at once by tts_feature_lines, or (with nil in
;; their place) its segments and their utterance-wide feature values for
;; text2lab_feature_line. Nil when none is kept.
(defvar text2lab_pending nil)

(define (convert_text_begin text)
  "Analyses TEXT and keeps it for convert_text_next; returns its number of segments."
  (set! text2lab_pending nil)
  (let ((utt (text2lab_analyse (eval (list 'Utterance 'Text text)))))
    (let ((segments (utt.relation.items utt 'Segment)))
      (if segments
          (set! text2lab_pending
                (if (text2lab_native)
                    (list utt (text2lab_native_phrases utt))
                    (list utt nil segments (text2lab_known (car segments))))))
      (format nil "%d" (length segments)))))

(define (text2lab_next_phrase utt segments known)
  "The feature lines of the phrase that starts at SEGMENTS of UTT (see convert_text_next),
read through item.feat; the segments after it are kept."
  (let ((lines (list (text2lab_feature_line (car segments) known)))
        (ended nil))
    (set! segments (cdr segments))
    (while (and segments (not ended))
      (set! lines (cons (text2lab_feature_line (car segments) known) lines))
      (set! ended (string-equal (item.feat (car segments) "name") text2lab_pause))
      (set! segments (cdr segments)))
    (set! text2lab_pending (if segments (list utt nil segments known) nil))
    (text2lab_join (reverse lines) "\n")))

(define (convert_text_next)
  "The feature lines of the next phrase of the text kept by convert_text_begin: its
segments up to the first pause after the first of them, that pause included, or to the
end. Empty once every segment has been given."
  (if text2lab_pending
      (let ((utt (car text2lab_pending))
            (phrases (car (cdr text2lab_pending))))
        (if phrases
            (begin
              (set! text2lab_pending (if (cdr phrases) (list utt (cdr phrases)) nil))
              (car phrases))
            (text2lab_next_phrase utt (car (cdr (cdr text2lab_pending))) (car (cdr (cdr (cdr text2lab_pending)))))))
      ""))

(define (text2lab_segment_tokens utt)
  "For each segment of UTT, the index from 0 of the token of the text (the blank-separated
part) it was said for, -1 for a pause; separated by blanks. A token that becomes several
words (a number, an abbreviation) gives all of them its index."
  (let ((token (utt.relation.first utt 'Token))
        (count 0))
    (while token
      (set! count (+ count 1))
      (item.set_feat token "text2lab_token" count)
      (set! token (item.next token)))
    (text2lab_join
     (mapcar (lambda (segment)
               (format nil "%d"
                       (- (item.feat segment "R:SylStructure.parent.parent.R:Token.parent.text2lab_token") 1)))
             (utt.relation.items utt 'Segment))
     " ")))

(define (convert_text_tokens)
  "The token of each segment (see text2lab_segment_tokens) of the text kept by
convert_text_begin; call it before convert_text_next has given the last phrase. Empty
when no text is kept."
  (if text2lab_pending
      (text2lab_segment_tokens (car text2lab_pending))
      ""))

;; Say-as readings (dates, times, numbers, telephone numbers, amounts of money) in the
;; English front end's own number words. The server's prelude calls text2lab_say_as for
;; a token whose reading the request's markup gives, with the reading's KIND and FIELDS:
;;   cardinal  (sign integer fraction)     sign "-" or "", fraction digits or ""
;;   ordinal   (digits)
;;   date      (year month day)            numbers, each "" when not given
;;   time      (hours minutes seconds period hours-of-day)   period "am", "pm" or ""
;;   telephone (plus group ...)            plus "+" or ""
;;   currency  (code units cents sign)     cents "" when none
(defvar text2lab_months
  '("January" "February" "March" "April" "May" "June" "July" "August" "September" "October"
    "November" "December"))

;; ISO code, then the unit and the hundredth, singular and plural.
(defvar text2lab_currencies
  '(("USD" "dollar" "dollars" "cent" "cents")
    ("EUR" "euro" "euros" "cent" "cents")
    ("GBP" "pound" "pounds" "penny" "pence")
    ("JPY" "yen" "yen" "sen" "sen")))

(define (text2lab_number_words token digits kind)
  "The front end's words for the number DIGITS read as KIND: cardinal, ordinal, year or
digits (one word a digit)."
  (item.set_feat token "token_pos" kind)
  (builtin_english_token_to_words token digits))

(define (text2lab_given field)
  "Whether a reading's FIELD holds something."
  (not (string-equal field "")))

(define (text2lab_date token year month day)
  "Month, day and year as in December eighteenth twenty twenty six."
  (append
   (if (text2lab_given month) (list (nth (- (parse-number month) 1) text2lab_months)))
   (if (text2lab_given day)
       (append (if (text2lab_given month) nil (list "the"))
               (text2lab_number_words token day "ordinal")))
   (if (text2lab_given year) (text2lab_number_words token year "year"))))

(define (text2lab_time token hours minutes seconds period)
  "Hours and minutes as in three forty five P M, fifteen hundred, nine oh five."
  (append
   (text2lab_number_words token hours "cardinal")
   (cond
    ((and (string-equal minutes "00") (text2lab_given period)) nil)
    ((string-equal minutes "00") (list "hundred"))
    ((string-matches minutes "0.") (cons "oh" (text2lab_number_words token (string-after minutes "0") "cardinal")))
    (t (text2lab_number_words token minutes "cardinal")))
   (if (and (text2lab_given seconds) (not (string-equal seconds "00")))
       (append (list "and")
               (text2lab_number_words token (remove_leading_zeros seconds) "cardinal")
               (list (if (string-equal seconds "01") "second" "seconds"))))
   (cond
    ((string-equal period "am") (list "A" "M"))
    ((string-equal period "pm") (list "P" "M")))))

(define (text2lab_telephone token plus groups)
  "Each digit of each group, a pause between groups."
  (let ((words (if (string-equal plus "+") (list "plus"))))
    (while groups
      (set! words (append words (text2lab_number_words token (car groups) "digits")))
      (set! groups (cdr groups))
      (if groups
          (set! words (append words (list '((name ",") (pbreak_scale 1.0)))))))
    words))

(define (text2lab_currency token code units cents)
  "The units and the hundredths with their names, as in twelve dollars and fifty cents."
  (let ((names (cdr (assoc_string code text2lab_currencies))))
    (append
     (text2lab_number_words token units "cardinal")
     (list (if (string-equal units "1") (nth 0 names) (nth 1 names)))
     (if (text2lab_given cents)
         (append (list "and")
                 (text2lab_number_words token (remove_leading_zeros cents) "cardinal")
                 (list (if (string-equal cents "01") (nth 2 names) (nth 3 names))))))))

(define (text2lab_say_as token kind fields)
  "The words of TOKEN read as KIND with FIELDS (see above)."
  (cond
   ((string-equal kind "cardinal")
    (append (if (string-equal (nth 0 fields) "-") (list "minus"))
            (text2lab_number_words token (nth 1 fields) "cardinal")
            (if (text2lab_given (nth 2 fields))
                (cons "point" (text2lab_number_words token (nth 2 fields) "digits")))))
   ((string-equal kind "ordinal") (text2lab_number_words token (nth 0 fields) "ordinal"))
   ((string-equal kind "date") (text2lab_date token (nth 0 fields) (nth 1 fields) (nth 2 fields)))
   ((string-equal kind "time") (text2lab_time token (nth 0 fields) (nth 1 fields) (nth 2 fields) (nth 3 fields)))
   ((string-equal kind "telephone") (text2lab_telephone token (car fields) (cdr fields)))
   ((string-equal kind "currency") (text2lab_currency token (nth 0 fields) (nth 1 fields) (nth 2 fields)))
   (t (text2lab_unmarked_words token (item.name token)))))
