-- The Oracle semantics the module relies on, for the PostgreSQL engine. Installed once per database by
-- the engine (schema kv); orafce (schema oracle) supplies DUAL and the text functions that already behave
-- as the module expects. Dates are kept as the module's date-times: days since 30/12/1899 in double
-- precision (the domain kv.date, which DATE columns resolve to), so date arithmetic is number arithmetic.
CREATE SCHEMA IF NOT EXISTS kv;
DO $$ BEGIN
  CREATE DOMAIN kv.date AS double precision;
EXCEPTION WHEN duplicate_object THEN NULL; END $$;
DO $$ BEGIN
  CREATE DOMAIN kv.clob AS text;
EXCEPTION WHEN duplicate_object THEN NULL; END $$;
DO $$ BEGIN
  CREATE DOMAIN kv.blob AS bytea;
EXCEPTION WHEN duplicate_object THEN NULL; END $$;
CREATE TABLE IF NOT EXISTS public.kv_setting (key text PRIMARY KEY, value text);
CREATE TABLE IF NOT EXISTS public.kv_package_variable (name text PRIMARY KEY, initial text);

-- session settings (the engine keeps them as custom settings of the session)
CREATE OR REPLACE FUNCTION kv.decimal_char() RETURNS text LANGUAGE sql STABLE AS
$f$ SELECT coalesce(nullif(current_setting('kv.nls_numeric', true), ''), '.,') $f$;

-- conversions between the module's date-times and timestamps
CREATE OR REPLACE FUNCTION kv.ts(d double precision) RETURNS timestamp LANGUAGE sql IMMUTABLE STRICT AS
$f$ SELECT timestamp '1899-12-30' + make_interval(secs => pg_catalog.round(d * 86400)) $f$;
CREATE OR REPLACE FUNCTION kv.days(t timestamp) RETURNS double precision LANGUAGE sql IMMUTABLE STRICT AS
$f$ SELECT extract(epoch FROM t - timestamp '1899-12-30')::double precision / 86400 $f$;

-- SYSDATE: the server's clock (whole seconds, fixed for a statement) plus the plant's test offset
CREATE OR REPLACE FUNCTION kv.ora_sysdate() RETURNS double precision LANGUAGE sql STABLE AS
$f$ SELECT kv.days(date_trunc('second', statement_timestamp()::timestamp))
          + coalesce((SELECT value::double precision FROM public.kv_setting WHERE key = 'clock_offset_days'), 0) $f$;
CREATE OR REPLACE FUNCTION kv.ora_user() RETURNS text LANGUAGE sql STABLE AS
$f$ SELECT pg_catalog.upper(session_user::text) $f$;

-- sequences: "schema.name" lives as schema__name
CREATE OR REPLACE FUNCTION kv.sequence_name(n text) RETURNS text LANGUAGE sql IMMUTABLE AS
$f$ SELECT pg_catalog.replace(pg_catalog.lower(n), '.', '__') $f$;
CREATE OR REPLACE FUNCTION kv.ora_nextval(n text) RETURNS bigint LANGUAGE plpgsql AS $f$
BEGIN
  IF to_regclass('public.' || kv.sequence_name(n)) IS NULL THEN
    RAISE EXCEPTION 'ORA-02289: sequence does not exist: %', pg_catalog.upper(n);
  END IF;
  RETURN nextval(('public.' || kv.sequence_name(n))::regclass);
END $f$;
CREATE OR REPLACE FUNCTION kv.ora_currval(n text) RETURNS bigint LANGUAGE plpgsql AS $f$
BEGIN
  IF to_regclass('public.' || kv.sequence_name(n)) IS NULL THEN
    RAISE EXCEPTION 'ORA-02289: sequence does not exist: %', pg_catalog.upper(n);
  END IF;
  RETURN currval(('public.' || kv.sequence_name(n))::regclass);
EXCEPTION WHEN object_not_in_prerequisite_state THEN
  RAISE EXCEPTION 'ORA-08002: sequence %.CURRVAL is not yet defined in this session', pg_catalog.upper(n);
END $f$;
CREATE OR REPLACE FUNCTION kv.ora_pkgvar(n text) RETURNS text LANGUAGE sql STABLE AS
$f$ SELECT nullif(current_setting('kvpkg.' || pg_catalog.lower(n), true), '') $f$;

-- Oracle's text of a number: no trailing zeros, ".5" for 0.5, the session's decimal character
CREATE OR REPLACE FUNCTION kv.num_text(v numeric) RETURNS text LANGUAGE plpgsql STABLE STRICT AS $f$
DECLARE t text;
BEGIN
  IF v = pg_catalog.trunc(v) THEN RETURN pg_catalog.trunc(v)::text; END IF;
  t := pg_catalog.rtrim(v::text, '0');
  IF t LIKE '0.%' THEN t := pg_catalog.substr(t, 2); ELSIF t LIKE '-0.%' THEN t := '-' || pg_catalog.substr(t, 3); END IF;
  IF pg_catalog.left(kv.decimal_char(), 1) <> '.' THEN t := pg_catalog.replace(t, '.', pg_catalog.left(kv.decimal_char(), 1)); END IF;
  RETURN t;
END $f$;
CREATE OR REPLACE FUNCTION kv.num_text(v double precision) RETURNS text LANGUAGE sql STABLE STRICT AS
$f$ SELECT kv.num_text(v::numeric) $f$;

-- a || b: NULL is skipped, empty text is NULL, numbers as Oracle writes them
CREATE OR REPLACE FUNCTION kv.ora_concat(a text, b text) RETURNS text LANGUAGE sql IMMUTABLE AS
$f$ SELECT nullif(coalesce(a, '') || coalesce(b, ''), '') $f$;
CREATE OR REPLACE FUNCTION kv.ora_concat(a numeric, b text) RETURNS text LANGUAGE sql STABLE AS
$f$ SELECT kv.ora_concat(kv.num_text(a), b) $f$;
CREATE OR REPLACE FUNCTION kv.ora_concat(a text, b numeric) RETURNS text LANGUAGE sql STABLE AS
$f$ SELECT kv.ora_concat(a, kv.num_text(b)) $f$;
CREATE OR REPLACE FUNCTION kv.ora_concat(a numeric, b numeric) RETURNS text LANGUAGE sql STABLE AS
$f$ SELECT kv.ora_concat(kv.num_text(a), kv.num_text(b)) $f$;
CREATE OR REPLACE FUNCTION kv.ora_concat(a double precision, b text) RETURNS text LANGUAGE sql STABLE AS
$f$ SELECT kv.ora_concat(kv.num_text(a), b) $f$;
CREATE OR REPLACE FUNCTION kv.ora_concat(a text, b double precision) RETURNS text LANGUAGE sql STABLE AS
$f$ SELECT kv.ora_concat(a, kv.num_text(b)) $f$;

CREATE OR REPLACE FUNCTION kv.ora_div(a numeric, b numeric) RETURNS numeric LANGUAGE plpgsql IMMUTABLE AS $f$
BEGIN
  IF b = 0 THEN RAISE EXCEPTION 'ORA-01476: divisor is equal to zero'; END IF;
  RETURN a / b;
END $f$;

CREATE OR REPLACE FUNCTION kv.nvl(a anycompatible, b anycompatible) RETURNS anycompatible LANGUAGE sql IMMUTABLE AS
$f$ SELECT coalesce(a, b) $f$;
CREATE OR REPLACE FUNCTION kv.nvl2(a anyelement, b anycompatible, c anycompatible) RETURNS anycompatible
LANGUAGE sql IMMUTABLE AS $f$ SELECT CASE WHEN a IS NOT NULL THEN b ELSE c END $f$;
CREATE OR REPLACE FUNCTION kv.nvl2(a text, b anycompatible, c anycompatible) RETURNS anycompatible
LANGUAGE sql IMMUTABLE AS $f$ SELECT CASE WHEN a IS NOT NULL THEN b ELSE c END $f$;
CREATE OR REPLACE FUNCTION kv.greatest(VARIADIC v anycompatiblearray) RETURNS anycompatible LANGUAGE sql IMMUTABLE AS
$f$ SELECT CASE WHEN array_position(v, NULL) IS NOT NULL THEN NULL ELSE (SELECT max(x) FROM unnest(v) x) END $f$;
CREATE OR REPLACE FUNCTION kv.least(VARIADIC v anycompatiblearray) RETURNS anycompatible LANGUAGE sql IMMUTABLE AS
$f$ SELECT CASE WHEN array_position(v, NULL) IS NOT NULL THEN NULL ELSE (SELECT min(x) FROM unnest(v) x) END $f$;

-- TRUNC and ROUND of numbers, and of dates with a format
CREATE OR REPLACE FUNCTION kv.trunc(v numeric) RETURNS numeric LANGUAGE sql IMMUTABLE AS $f$ SELECT pg_catalog.trunc(v) $f$;
CREATE OR REPLACE FUNCTION kv.trunc(v numeric, n integer) RETURNS numeric LANGUAGE sql IMMUTABLE AS
$f$ SELECT pg_catalog.trunc(v, n) $f$;
CREATE OR REPLACE FUNCTION kv.trunc(v double precision) RETURNS double precision LANGUAGE sql IMMUTABLE AS
$f$ SELECT pg_catalog.trunc(v) $f$;
CREATE OR REPLACE FUNCTION kv.trunc(v double precision, fmt text) RETURNS double precision
LANGUAGE plpgsql IMMUTABLE AS $f$
DECLARE f text := pg_catalog.upper(pg_catalog.btrim(fmt)); t timestamp := kv.ts(v);
BEGIN
  IF v IS NULL OR fmt IS NULL THEN RETURN NULL; END IF;
  IF f IN ('DD', 'DDD', 'J') THEN RETURN kv.days(date_trunc('day', t));
  ELSIF f IN ('MM', 'MON', 'MONTH', 'RM') THEN RETURN kv.days(date_trunc('month', t));
  ELSIF f IN ('YYYY', 'YEAR', 'YY', 'Y', 'YYY', 'SYYYY', 'RRRR', 'RR') THEN RETURN kv.days(date_trunc('year', t));
  ELSIF f IN ('Q') THEN RETURN kv.days(date_trunc('quarter', t));
  ELSIF f IN ('HH', 'HH24', 'HH12') THEN RETURN kv.days(date_trunc('hour', t));
  ELSIF f = 'MI' THEN RETURN kv.days(date_trunc('minute', t));
  ELSIF f IN ('DAY', 'DY', 'D') THEN RETURN kv.days(date_trunc('day', t) - ((extract(dow FROM t)::int) * interval '1 day'));
  ELSIF f IN ('IW', 'WW', 'W') THEN RETURN kv.days(date_trunc('week', t));
  END IF;
  RAISE EXCEPTION 'ORA-01898: too many precision specifiers: %', fmt;
END $f$;
CREATE OR REPLACE FUNCTION kv.round(v numeric) RETURNS numeric LANGUAGE sql IMMUTABLE AS $f$ SELECT pg_catalog.round(v) $f$;
CREATE OR REPLACE FUNCTION kv.round(v numeric, n integer) RETURNS numeric LANGUAGE sql IMMUTABLE AS
$f$ SELECT pg_catalog.round(v, n) $f$;

CREATE OR REPLACE FUNCTION kv.mod(a numeric, b numeric) RETURNS numeric LANGUAGE sql IMMUTABLE AS
$f$ SELECT CASE WHEN b = 0 THEN a ELSE pg_catalog.mod(a, b) END $f$;

-- text functions: an empty result is NULL
CREATE OR REPLACE FUNCTION kv.lpad(s text, n integer, p text DEFAULT ' ') RETURNS text LANGUAGE sql IMMUTABLE AS
$f$ SELECT nullif(pg_catalog.lpad(s, n, p), '') $f$;
CREATE OR REPLACE FUNCTION kv.rpad(s text, n integer, p text DEFAULT ' ') RETURNS text LANGUAGE sql IMMUTABLE AS
$f$ SELECT nullif(pg_catalog.rpad(s, n, p), '') $f$;
CREATE OR REPLACE FUNCTION kv.lpad(s numeric, n integer, p text DEFAULT ' ') RETURNS text LANGUAGE sql STABLE AS
$f$ SELECT kv.lpad(kv.num_text(s), n, p) $f$;
CREATE OR REPLACE FUNCTION kv.rpad(s numeric, n integer, p text DEFAULT ' ') RETURNS text LANGUAGE sql STABLE AS
$f$ SELECT kv.rpad(kv.num_text(s), n, p) $f$;
CREATE OR REPLACE FUNCTION kv.trim(s text, c text DEFAULT ' ') RETURNS text LANGUAGE sql IMMUTABLE AS
$f$ SELECT nullif(pg_catalog.btrim(s, c), '') $f$;
CREATE OR REPLACE FUNCTION kv.ltrim(s text, c text DEFAULT ' ') RETURNS text LANGUAGE sql IMMUTABLE AS
$f$ SELECT nullif(pg_catalog.ltrim(s, c), '') $f$;
CREATE OR REPLACE FUNCTION kv.rtrim(s text, c text DEFAULT ' ') RETURNS text LANGUAGE sql IMMUTABLE AS
$f$ SELECT nullif(pg_catalog.rtrim(s, c), '') $f$;
CREATE OR REPLACE FUNCTION kv.substr(s text, p numeric, n numeric DEFAULT NULL) RETURNS text LANGUAGE sql IMMUTABLE AS
$f$ SELECT nullif(CASE WHEN n IS NULL THEN oracle.substr(s, pg_catalog.trunc(p)::int) ELSE oracle.substr(s, pg_catalog.trunc(p)::int, pg_catalog.trunc(n)::int) END, '') $f$;
CREATE OR REPLACE FUNCTION kv.substr(s numeric, p numeric, n numeric DEFAULT NULL) RETURNS text LANGUAGE sql STABLE AS
$f$ SELECT kv.substr(kv.num_text(s), p, n) $f$;
CREATE OR REPLACE FUNCTION kv.instr(s text, t text, p integer DEFAULT 1, k integer DEFAULT 1) RETURNS integer
LANGUAGE plpgsql IMMUTABLE AS $f$
BEGIN
  IF k IS NOT NULL AND k <= 0 THEN RAISE EXCEPTION 'ORA-01428: argument ''%'' is out of range', k; END IF;
  RETURN oracle.instr(s, t, p, k);
END $f$;
CREATE OR REPLACE FUNCTION kv.replace(s text, a text, b text DEFAULT NULL) RETURNS text LANGUAGE sql IMMUTABLE AS
$f$ SELECT nullif(CASE WHEN a IS NULL THEN s ELSE pg_catalog.replace(s, a, coalesce(b, '')) END, '') $f$;
CREATE OR REPLACE FUNCTION kv.length(s text) RETURNS integer LANGUAGE sql IMMUTABLE AS $f$ SELECT pg_catalog.length(s) $f$;
CREATE OR REPLACE FUNCTION kv.length(s numeric) RETURNS integer LANGUAGE sql STABLE AS $f$ SELECT pg_catalog.length(kv.num_text(s)) $f$;

-- TO_CHAR: numbers with number masks, dates (days) with date masks
CREATE OR REPLACE FUNCTION kv.is_number_mask(m text) RETURNS boolean LANGUAGE sql IMMUTABLE AS
$f$ SELECT m ~* '^(FM)?[S$]?[09GD,.]*(V9*)?(EEEE)?(MI|PR|S)?$' AND m ~ '[09]' $f$;
-- An Oracle date mask in PostgreSQL's words: FM holds for the rest of the mask (PostgreSQL's for one
-- field); an unknown element is refused.
CREATE OR REPLACE FUNCTION kv.date_mask(m text) RETURNS text LANGUAGE plpgsql IMMUTABLE AS $f$
DECLARE rest text; r text := m; fm integer; parts text[];
BEGIN
  rest := regexp_replace(m, '"[^"]*"', '', 'g');
  rest := regexp_replace(rest, '(SSSSS|YYYY|SYYYY|RRRR|YYY|YY|RR|MONTH|MON|MM|DDD|DAY|DD|DY|HH24|HH12|HH|MI|SS|A\.M\.|P\.M\.|AM|PM|FM|FX|TH|SP|IW|WW|IYYY|Q|W|J|D|Y|FF[1-9]?|RM)', '', 'gi');
  IF rest ~ '[A-Za-z0-9]' THEN RAISE EXCEPTION 'ORA-01821: date format not recognized: %', m; END IF;
  -- RR and RRRR (the default DD-MON-RR among them) write the year as YY and YYYY do; quoted text stays.
  parts := string_to_array(r, '"');
  FOR i IN 1 .. coalesce(array_length(parts, 1), 0) BY 2 LOOP
    parts[i] := regexp_replace(regexp_replace(parts[i], 'RRRR', 'YYYY', 'gi'), 'RR', 'YY', 'gi');
  END LOOP;
  r := array_to_string(parts, '"');
  fm := position('FM' IN upper(r));
  IF fm > 0 THEN
    r := left(r, fm - 1) || regexp_replace(substr(r, fm + 2),
           '(YYYY|MONTH|Month|month|MM|DDD|DAY|Day|day|DD|HH24|HH12|HH|MI|SS)', 'FM\1', 'g');
  END IF;
  RETURN r;
END $f$;
CREATE OR REPLACE FUNCTION kv.to_char(v text) RETURNS text LANGUAGE sql IMMUTABLE AS $f$ SELECT v $f$;
CREATE OR REPLACE FUNCTION kv.to_char(v numeric) RETURNS text LANGUAGE sql STABLE AS $f$ SELECT kv.num_text(v) $f$;
CREATE OR REPLACE FUNCTION kv.to_char(v numeric, m text, nls text DEFAULT NULL) RETURNS text
LANGUAGE plpgsql STABLE AS $f$
DECLARE chars text := kv.decimal_char(); r text;
BEGIN
  IF v IS NULL OR m IS NULL THEN RETURN NULL; END IF;
  IF nls IS NOT NULL AND nls ~* 'NLS_NUMERIC_CHARACTERS' THEN
    chars := substring(nls FROM '''(..)''');
  END IF;
  IF NOT kv.is_number_mask(m) THEN
    RETURN kv.to_char(v::double precision, m);
  END IF;
  r := pg_catalog.to_char(v, pg_catalog.replace(pg_catalog.replace(pg_catalog.upper(m), 'G', ','), 'D', '.'));
  IF r ~ '^ *-?#+$' OR r ~ '^ *#' THEN r := repeat('#', pg_catalog.length(m) + 1 - (CASE WHEN pg_catalog.upper(m) LIKE 'FM%' THEN 2 ELSE 0 END)); END IF;
  IF chars <> '.,' AND m ~* '[GD]' THEN
    r := pg_catalog.translate(r, '.,', pg_catalog.left(chars, 1) || pg_catalog.substr(chars, 2, 1));
  END IF;
  RETURN r;
END $f$;
CREATE OR REPLACE FUNCTION kv.to_char(v double precision, m text, nls text DEFAULT NULL) RETURNS text
LANGUAGE plpgsql STABLE AS $f$
BEGIN
  IF v IS NULL OR m IS NULL THEN RETURN NULL; END IF;
  IF kv.is_number_mask(m) THEN RETURN kv.to_char(v::numeric, m, nls); END IF;
  RETURN pg_catalog.to_char(kv.ts(v), kv.date_mask(m));
END $f$;

CREATE OR REPLACE FUNCTION kv.to_number(v numeric, m text DEFAULT NULL, nls text DEFAULT NULL) RETURNS numeric
LANGUAGE sql IMMUTABLE AS $f$ SELECT v $f$;
CREATE OR REPLACE FUNCTION kv.to_number(v text, m text DEFAULT NULL, nls text DEFAULT NULL) RETURNS numeric
LANGUAGE plpgsql STABLE AS $f$
DECLARE chars text := kv.decimal_char(); t text := pg_catalog.btrim(v);
BEGIN
  IF v IS NULL THEN RETURN NULL; END IF;
  IF nls IS NOT NULL AND nls ~* 'NLS_NUMERIC_CHARACTERS' THEN chars := substring(nls FROM '''(..)'''); END IF;
  IF m IS NOT NULL THEN
    t := pg_catalog.replace(t, pg_catalog.substr(chars, 2, 1), '');
    -- no more whole digits than the mask has
    IF pg_catalog.length(regexp_replace(split_part(split_part(lower(t), pg_catalog.left(chars, 1), 1), 'e', 1), '[^0-9]', '', 'g'))
       > pg_catalog.length(regexp_replace(split_part(split_part(upper(m), 'D', 1), '.', 1), '[^09]', '', 'g')) THEN
      RAISE EXCEPTION 'ORA-01722: invalid number';
    END IF;
  END IF;
  IF pg_catalog.left(chars, 1) <> '.' THEN
    IF position('.' IN t) > 0 THEN RAISE EXCEPTION 'ORA-01722: invalid number'; END IF;
    t := pg_catalog.replace(t, pg_catalog.left(chars, 1), '.');
  END IF;
  IF t !~ '^[+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)?$' THEN
    RAISE EXCEPTION 'ORA-01722: invalid number';
  END IF;
  RETURN t::numeric;
END $f$;

-- TO_DATE: the text read field by field as Oracle reads it (fewer digits than the field allows, any
-- separator for a separator), with Oracle's errors; a missing year or month is the server's.
CREATE OR REPLACE FUNCTION kv.to_date(v text, m text DEFAULT NULL) RETURNS double precision LANGUAGE plpgsql STABLE AS $f$
DECLARE
  f text := upper(coalesce(m, nullif(current_setting('kv.nls_date_format', true), ''), 'DD-MON-RR'));
  now_ts timestamp := kv.ts(kv.ora_sysdate());
  y integer := extract(year FROM now_ts); mo integer := extract(month FROM now_ts); d integer := 1;
  hh integer := 0; mi integer := 0; ss integer := 0; pm integer := -1;
  i integer := 1; j integer := 1; tok text; width integer; num text; n integer := length(v);
  months text[] := ARRAY['JAN','FEB','MAR','APR','MAY','JUN','JUL','AUG','SEP','OCT','NOV','DEC'];
  k integer; twelve boolean := false;
BEGIN
  IF v IS NULL THEN RETURN NULL; END IF;
  WHILE j <= length(f) LOOP
    tok := NULL;
    FOREACH tok IN ARRAY ARRAY['YYYY','RRRR','HH24','HH12','MON','YY','RR','MM','DD','HH','MI','SS','AM','PM','FM','FX'] LOOP
      EXIT WHEN substr(f, j, length(tok)) = tok;
      tok := NULL;
    END LOOP;
    IF tok IS NULL THEN
      IF substr(f, j, 1) ~ '[A-Z0-9]' THEN RAISE EXCEPTION 'ORA-01821: date format not recognized: %', m; END IF;
      -- a separator of the mask: any run of separators in the text (or none) stands for it
      WHILE i <= n AND substr(v, i, 1) !~ '[A-Za-z0-9]' LOOP i := i + 1; END LOOP;
      j := j + 1;
      CONTINUE;
    END IF;
    j := j + length(tok);
    CONTINUE WHEN tok IN ('FM', 'FX');
    WHILE i <= n AND substr(v, i, 1) = ' ' LOOP i := i + 1; END LOOP;
    IF tok = 'MON' THEN
      k := array_position(months, upper(substr(v, i, 3)));
      IF k IS NULL THEN RAISE EXCEPTION 'ORA-01843: not a valid month'; END IF;
      mo := k; i := i + 3;
      CONTINUE;
    END IF;
    IF tok IN ('AM', 'PM') THEN
      IF upper(substr(v, i, 2)) NOT IN ('AM', 'PM') THEN RAISE EXCEPTION 'ORA-01855: AM/A.M. or PM/P.M. required'; END IF;
      pm := CASE WHEN upper(substr(v, i, 2)) = 'PM' THEN 1 ELSE 0 END; i := i + 2;
      CONTINUE;
    END IF;
    width := CASE WHEN tok IN ('YYYY', 'RRRR') THEN 4 ELSE 2 END;
    num := substring(substr(v, i, width) FROM '^[0-9]+');
    IF num IS NULL THEN
      RAISE EXCEPTION 'ORA-01858: a non-numeric character was found where a numeric was expected';
    END IF;
    i := i + length(num);
    k := num::integer;
    IF tok IN ('YYYY', 'RRRR') THEN y := CASE WHEN tok = 'RRRR' AND length(num) <= 2 THEN (CASE WHEN k < 50 THEN 2000 + k ELSE 1900 + k END) ELSE k END;
    ELSIF tok = 'YY' THEN y := (extract(year FROM now_ts)::integer / 100) * 100 + k;
    ELSIF tok = 'RR' THEN y := CASE WHEN k < 50 THEN 2000 + k ELSE 1900 + k END;
    ELSIF tok = 'MM' THEN mo := k;
    ELSIF tok = 'DD' THEN d := k;
    ELSIF tok IN ('HH24') THEN hh := k;
    ELSIF tok IN ('HH', 'HH12') THEN hh := k; twelve := true;
    ELSIF tok = 'MI' THEN mi := k;
    ELSIF tok = 'SS' THEN ss := k;
    END IF;
  END LOOP;
  IF i <= n AND btrim(substr(v, i)) <> '' THEN
    RAISE EXCEPTION 'ORA-01830: date format picture ends before converting entire input string';
  END IF;
  IF y < 1 OR y > 9999 THEN RAISE EXCEPTION 'ORA-01841: (full) year must be between -4713 and +9999, and not be 0'; END IF;
  IF mo < 1 OR mo > 12 THEN RAISE EXCEPTION 'ORA-01843: not a valid month'; END IF;
  IF d < 1 OR d > extract(day FROM make_date(y, mo, 1) + interval '1 month' - interval '1 day') THEN
    RAISE EXCEPTION 'ORA-01847: day of month must be between 1 and last day of month';
  END IF;
  IF twelve THEN
    IF hh < 1 OR hh > 12 THEN RAISE EXCEPTION 'ORA-01849: hour must be between 1 and 12'; END IF;
    IF pm = 1 AND hh < 12 THEN hh := hh + 12; ELSIF pm = 0 AND hh = 12 THEN hh := 0; END IF;
  ELSIF hh > 23 THEN RAISE EXCEPTION 'ORA-01850: hour must be between 0 and 23';
  END IF;
  IF mi > 59 THEN RAISE EXCEPTION 'ORA-01851: minutes must be between 0 and 59'; END IF;
  IF ss > 59 THEN RAISE EXCEPTION 'ORA-01852: seconds must be between 0 and 59'; END IF;
  RETURN kv.days(make_timestamp(y, mo, d, hh, mi, ss));
END $f$;
CREATE OR REPLACE FUNCTION kv.to_date(v double precision, m text DEFAULT NULL) RETURNS double precision
LANGUAGE sql IMMUTABLE AS $f$ SELECT v $f$;

-- date functions on the module's date-times
CREATE OR REPLACE FUNCTION kv.add_months(d double precision, n integer) RETURNS double precision
LANGUAGE plpgsql IMMUTABLE AS $f$
DECLARE t timestamp := kv.ts(d); r timestamp;
BEGIN
  IF d IS NULL OR n IS NULL THEN RETURN NULL; END IF;
  r := t + make_interval(months => n);
  IF date_trunc('day', t) = date_trunc('month', t) + interval '1 month' - interval '1 day' THEN
    r := date_trunc('month', r) + interval '1 month' - interval '1 day' + (t - date_trunc('day', t));
  END IF;
  RETURN kv.days(r);
END $f$;
CREATE OR REPLACE FUNCTION kv.last_day(d double precision) RETURNS double precision LANGUAGE sql IMMUTABLE AS
$f$ SELECT kv.days(date_trunc('month', kv.ts(d)) + interval '1 month' - interval '1 day' + (kv.ts(d) - date_trunc('day', kv.ts(d)))) $f$;
CREATE OR REPLACE FUNCTION kv.months_between(a double precision, b double precision) RETURNS numeric
LANGUAGE plpgsql IMMUTABLE AS $f$
DECLARE x timestamp := kv.ts(a); y timestamp := kv.ts(b);
BEGIN
  IF a IS NULL OR b IS NULL THEN RETURN NULL; END IF;
  IF extract(day FROM x) = extract(day FROM y)
     OR (kv.last_day(pg_catalog.trunc(a)) = pg_catalog.trunc(a) AND kv.last_day(pg_catalog.trunc(b)) = pg_catalog.trunc(b)) THEN
    RETURN (extract(year FROM x) - extract(year FROM y)) * 12 + extract(month FROM x) - extract(month FROM y);
  END IF;
  RETURN ((extract(year FROM x) - extract(year FROM y)) * 12 + extract(month FROM x) - extract(month FROM y))
         + ((extract(day FROM x) - extract(day FROM y)) + ((a - pg_catalog.trunc(a)) - (b - pg_catalog.trunc(b)))::numeric) / 31;
END $f$;

-- A date where a text is wanted (an operand of ||, TO_CHAR without a mask; the translator marks those
-- places): written with the session's date format, as Oracle converts it.
CREATE OR REPLACE FUNCTION kv.ora_dtext(v double precision) RETURNS text LANGUAGE sql STABLE AS
$f$ SELECT kv.to_char(v, coalesce(nullif(current_setting('kv.nls_date_format', true), ''), 'DD-MON-RR')) $f$;
CREATE OR REPLACE FUNCTION kv.ora_dtext(v text) RETURNS text LANGUAGE sql IMMUTABLE AS $f$ SELECT v $f$;

-- A number where a text is wanted: UPPER, LOWER and LIKE take Oracle's text of the number, as the
-- server converts it (a search dialog's "upper case" search on a code column).
CREATE OR REPLACE FUNCTION kv.upper(s text) RETURNS text LANGUAGE sql IMMUTABLE AS $f$ SELECT pg_catalog.upper(s) $f$;
CREATE OR REPLACE FUNCTION kv.upper(s numeric) RETURNS text LANGUAGE sql STABLE AS $f$ SELECT kv.num_text(s) $f$;
CREATE OR REPLACE FUNCTION kv.upper(s double precision) RETURNS text LANGUAGE sql STABLE AS $f$ SELECT kv.num_text(s) $f$;
CREATE OR REPLACE FUNCTION kv.lower(s text) RETURNS text LANGUAGE sql IMMUTABLE AS $f$ SELECT pg_catalog.lower(s) $f$;
CREATE OR REPLACE FUNCTION kv.lower(s numeric) RETURNS text LANGUAGE sql STABLE AS $f$ SELECT kv.num_text(s) $f$;
CREATE OR REPLACE FUNCTION kv.lower(s double precision) RETURNS text LANGUAGE sql STABLE AS $f$ SELECT kv.num_text(s) $f$;
CREATE OR REPLACE FUNCTION kv.num_like(a numeric, p text) RETURNS boolean LANGUAGE sql STABLE AS
$f$ SELECT kv.num_text(a) LIKE p $f$;
CREATE OR REPLACE FUNCTION kv.num_not_like(a numeric, p text) RETURNS boolean LANGUAGE sql STABLE AS
$f$ SELECT kv.num_text(a) NOT LIKE p $f$;
CREATE OR REPLACE FUNCTION kv.num_like(a double precision, p text) RETURNS boolean LANGUAGE sql STABLE AS
$f$ SELECT kv.num_text(a) LIKE p $f$;
CREATE OR REPLACE FUNCTION kv.num_not_like(a double precision, p text) RETURNS boolean LANGUAGE sql STABLE AS
$f$ SELECT kv.num_text(a) NOT LIKE p $f$;
DO $$ BEGIN
  CREATE OPERATOR kv.~~ (LEFTARG = numeric, RIGHTARG = text, FUNCTION = kv.num_like);
  CREATE OPERATOR kv.!~~ (LEFTARG = numeric, RIGHTARG = text, FUNCTION = kv.num_not_like);
EXCEPTION WHEN duplicate_function OR duplicate_object THEN NULL; END $$;
DO $$ BEGIN
  CREATE OPERATOR kv.~~ (LEFTARG = double precision, RIGHTARG = text, FUNCTION = kv.num_like);
  CREATE OPERATOR kv.!~~ (LEFTARG = double precision, RIGHTARG = text, FUNCTION = kv.num_not_like);
EXCEPTION WHEN duplicate_function OR duplicate_object THEN NULL; END $$;

CREATE OR REPLACE FUNCTION kv.runtime_version() RETURNS integer LANGUAGE sql IMMUTABLE AS $f$ SELECT %VERSION% $f$;
