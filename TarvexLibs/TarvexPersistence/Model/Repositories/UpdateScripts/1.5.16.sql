ALTER TABLE Transactions
  ADD COLUMN failedEnd TEXT
;
