ALTER TABLE Transactions
  ADD COLUMN operationType INTEGER
    NOT NULL
    DEFAULT -1 -- unknown: stored before the operation was kept
;
