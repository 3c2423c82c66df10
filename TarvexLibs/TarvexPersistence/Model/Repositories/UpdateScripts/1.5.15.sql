ALTER TABLE Transactions
  ADD COLUMN cancelationSent BOOL
    NOT NULL
    DEFAULT FALSE -- stored before it was kept: no cancellation waits for its outcome
;
ALTER TABLE Transactions
  ADD COLUMN givenUp BOOL
    NOT NULL
    DEFAULT FALSE -- stored before it was kept: a processed sale counts as confirmed
;
