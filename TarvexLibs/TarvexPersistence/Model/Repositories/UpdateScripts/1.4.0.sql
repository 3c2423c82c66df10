INSERT INTO Config (key, value)
    VALUES
    ('partnerapptoken',
    (SELECT value
        FROM Config
        WHERE key = 'accessToken')
    )
;