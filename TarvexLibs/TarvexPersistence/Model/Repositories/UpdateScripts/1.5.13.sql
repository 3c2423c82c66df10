ALTER TABLE Transactions
  ADD COLUMN hostNsu TEXT
;
ALTER TABLE Transactions
  ADD COLUMN authorizationCode TEXT
;
ALTER TABLE Transactions
  ADD COLUMN authorizationResponseCode TEXT
;
