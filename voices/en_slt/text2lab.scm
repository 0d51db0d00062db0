;; Text analysis for the English "slt" demo voice.
;;
;; Selects the front end of Festival's cmu_us_slt_arctic_hts voice and defines
;; convert_text, which analyses a text (tokens, words, phrases, syllables,
;; segments, pauses, intonation, durations) without synthesising a waveform and
;; returns one feature line per segment, lines separated by line feeds. A line
;; holds the 66 features of the voice's own hts/feat.list, in that order,
;; separated by single blanks; the server turns each line into a full-context
;; label.

(voice_cmu_us_slt_arctic_hts)

(defvar text2lab_feature_count 66)

(if (not (equal? (length hts_feats_list) text2lab_feature_count))
    (begin
      (format stderr "text2lab: the voice's feature list does not hold %d features\n"
              text2lab_feature_count)
      (error "text2lab: unexpected feature list")))

(define (text2lab_analyse utt)
  "Runs every step of Festival's text-to-speech chain except waveform synthesis."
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
  (Int_Targets utt)
  utt)

(define (text2lab_feature_line segment)
  "The values of all features of SEGMENT, joined by blanks."
  (let ((values (mapcar (lambda (name) (format nil "%s" (item.feat segment name)))
                        hts_feats_list))
        (line ""))
    (set! line (car values))
    (mapcar (lambda (value) (set! line (string-append line " " value))) (cdr values))
    line))

(define (convert_text text)
  "One feature line per segment of TEXT, separated by line feeds."
  (let ((utt (text2lab_analyse (eval (list 'Utterance 'Text text))))
        (lines nil))
    (mapcar (lambda (segment) (set! lines (cons (text2lab_feature_line segment) lines)))
            (utt.relation.items utt 'Segment))
    (set! lines (reverse lines))
    (if lines
        (let ((result (car lines)))
          (mapcar (lambda (line) (set! result (string-append result "\n" line))) (cdr lines))
          result)
        "")))
