ALTER TABLE Transactions
  ADD COLUMN currency INTEGER
    NOT NULL   -- Shall not be null
    DEFAULT 986 -- Defaults to CurrencyIsoCode::BRL
;
ALTER TABLE Transactions
  ADD COLUMN maskedPan TEXT
    NOT NULL
;
ALTER TABLE Transactions
  ADD COLUMN entryMode INTEGER
    NOT NULL
