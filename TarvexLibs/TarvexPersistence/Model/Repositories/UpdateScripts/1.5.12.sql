ALTER TABLE Transactions
  ADD COLUMN endAnswered BOOL
    NOT NULL
    DEFAULT FALSE -- stored before it was kept: its end counts as not answered
;
