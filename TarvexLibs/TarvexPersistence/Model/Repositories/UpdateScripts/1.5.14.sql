ALTER TABLE Transactions
  ADD COLUMN incrementAmount NUMERIC
;
ALTER TABLE Transactions
  ADD COLUMN incrementMerchantChargeId TEXT
;
