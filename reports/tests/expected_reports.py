#!/usr/bin/python3
# The rows every shipped standard and snapshot report must give, computed straight from
# the dBASE tables with dbfread. The selection of each report is written out here by hand
# from its title; the column lists, titles and pick lists are read from the definition
# files, the codes' titles from the agency's own files.
#
# usage: expected_reports.py QUOTE_DIR DATA_DIR PROGRAM_DIR QUERY_DIR TODAY(yyyymmdd)
# prints, for each report, a line "#<file>/<title>" followed by its rows.
import datetime
import os
import sys
import xml.etree.ElementTree as ET

import dbfread

quote_dir, data_dir, program_dir, query_dir, today_text = sys.argv[1:6]
today = datetime.date(int(today_text[:4]), int(today_text[4:6]), int(today_text[6:8]))


def find(folder, name):
    for f in os.listdir(folder):
        if f.lower() == name.lower():
            return os.path.join(folder, f)
    return None


def table(folder, name):
    path = find(folder, name)
    if path is None:
        return []
    rows = []
    for r in dbfread.DBF(path, ignore_missing_memofile=True, char_decode_errors='replace').records:
        rows.append(dict((k.upper(), v) for k, v in r.items()))
    return rows


def field_types(folder, name):
    t = dbfread.DBF(find(folder, name), ignore_missing_memofile=True, load=False)
    return dict((f.name.upper(), (f.type, f.decimal_count)) for f in t.fields)


clients = table(quote_dir, 'Client.DBF')
quotes = table(quote_dir, 'Quote.DBF')
drivers = table(quote_dir, 'Driver.dbf')
violations = table(quote_dir, 'Violat.dbf')
vehicles = table(quote_dir, 'Vehicle.dbf')
homes = table(quote_dir, 'HomeGen.DBF')
losses = table(quote_dir, 'HomeLosses.DBF')

# ---------------------------------------------------------------- pick lists

lists = {}
picklists = ET.parse(os.path.join(query_dir, 'picklists.xml')).getroot()
for p in picklists.findall('Picklist'):
    n = int(p.findtext('ID'))
    lists[n] = dict((i.findtext('Key').strip(), i.findtext('Title').strip()) for i in p.findall('Items/Item'))
# The state list: the 51 postal codes, each its own title.
lists[2] = dict((c, c) for c in (
    'AL AK AZ AR CA CO CT DE DC FL GA HI ID IL IN IA KS KY LA ME MD MA MI MN MS MO MT NE NV NH NJ NM NY NC ND '
    'OH OK OR PA RI SC SD TN TX UT VT VA WA WV WI WY').split())
# Lists that allow values outside them show such values as they are; the others show a code
# they have no title for as blank.
can_defy = set(int(p.findtext('ID')) for p in picklists.findall('Picklist')
               if (p.findtext('CanDefy') or '').strip() == '1')
for u in table(data_dir, 'Users.dbf'):
    lists[4][str(int(u['KEY']))] = u['LNAME'].strip()
for c in table(data_dir, 'Company.dbf'):
    lists[6][c['ID'].strip()] = c['NAME'].strip()
rm = ET.parse(os.path.join(program_dir, 'Data', 'RM_Definitions.xml')).getroot()
for lookup in rm.findall('Lookups_List/Lookup'):
    target = {'Written': 3, 'LeadSource': 8, 'DeclinationReason': 9}.get(lookup.findtext('Name'))
    if target:
        for i in lookup.findall('Item'):
            lists[target][i.findtext('Code').strip()] = i.findtext('Desc').strip()
written_code = dict((v, int(k)) for k, v in lists[3].items())

# ---------------------------------------------------------------- columns


def output_fields(name):
    root = ET.parse(os.path.join(query_dir, 'def', name + '.xml')).getroot()
    out = []
    for f in root.findall('FieldItem'):
        if (f.findtext('Output') or '').strip() == '1':
            out.append({'name': f.findtext('Name').strip().upper(), 'title': f.findtext('Title').strip(),
                        'list': int(f.findtext('Picklist') or 0),
                        'total': (f.findtext('TotalOnReport') or '').strip() == '1'})
    return out


columns = [('CLIENT', f) for f in output_fields('Client')] + [('QUOTE', f) for f in output_fields('Quote')]
types = {'CLIENT': field_types(quote_dir, 'Client.DBF'), 'QUOTE': field_types(quote_dir, 'Quote.DBF')}


def show(tbl, f, row):
    kind, decimals = types[tbl][f['name']]
    v = row.get(f['name'])
    if kind == 'C':
        s = (v or '').strip()
    elif kind == 'D':
        s = v.strftime('%m/%d/%Y') if v else ''
    elif kind == 'L':
        s = 'Y' if v else 'N'
    elif kind in 'NF':
        x = v or 0
        s = repr(float(x)) if decimals else str(int(round(x)))
    else:
        s = ''
    if f['list']:
        s = lists[f['list']].get(s, s if f['list'] in can_defy else '')
    return s if s else ' '


def quote_value(s):
    if any(ord(ch) <= 32 or ch == '"' for ch in s):
        return '"' + s.replace('"', '""') + '"'
    return s


# ---------------------------------------------------------------- selections

def date_of(row, name):
    return row.get(name) or datetime.date(1899, 12, 30)


month_start = today.replace(day=1)
last_month_end = month_start - datetime.timedelta(days=1)
last_month_start = last_month_end.replace(day=1)
year_start = today.replace(month=1, day=1)


def this_month(q, name):
    return date_of(q, name) >= month_start


def last_month(q, name):
    return last_month_start <= date_of(q, name) <= last_month_end


def this_year(q):
    return date_of(q, 'SAVEDATE') >= year_start


def has_policy(q):
    return (q['POLICYNUM'] or '').strip() != ''


def quote_drivers(q):
    return [d for d in drivers if d['ID'] == q['QUOTEID']]


def with_violations(q):
    return any(any(v['ID'] == d['KEY'] for v in violations) for d in quote_drivers(q))


def with_hybrid(q):
    return any(v['HYBRID'] for v in vehicles if v['ID'] == q['QUOTEID'])


def with_good_student(q):
    return any(d['GSTDNT'] for d in quote_drivers(q))


def built_before_1950(q):
    rows = [h for h in homes if h['QUOTEID'] == q['QUOTEID']]
    return bool(rows) and all(1 <= (h['YEAR'] or 0) <= 1949 for h in rows)


def with_losses(q):
    return any(l['QUOTEID'] == q['QUOTEID'] for l in losses)


HOME, AUTO, DWELLING = 0, 2, 4
everything = lambda c, q: True
reports = [
    # file, title, selection, sort (table, field), summary
    ('Queries.XML', 'Quotes Saved This Month', lambda c, q: this_month(q, 'SAVEDATE'), ('QUOTE', 'SAVEDATE'), False),
    ('Queries.XML', 'Quotes by Line of Business', lambda c, q: this_year(q), ('QUOTE', 'LOB'), False),
    ('Queries.XML', 'Quotes by Agency Contact', lambda c, q: this_year(q), ('QUOTE', 'AGENCYCONT'), False),
    ('Queries.XML', 'Quotes by Carrier', lambda c, q: this_year(q), ('QUOTE', 'COMPANY'), False),
    ('Queries.XML', 'Quotes by State', everything, ('QUOTE', 'STATE'), False),
    ('Queries.XML', 'Quotes by Client', everything, ('CLIENT', 'LAST'), False),
    ('Queries.XML', 'Written Quotes This Year',
     lambda c, q: this_year(q) and q['MK_WRITTEN'] == written_code['Yes'], ('QUOTE', 'COMPANY'), False),
    ('Queries.XML', 'Quotes Not Written This Year',
     lambda c, q: this_year(q) and q['MK_WRITTEN'] == written_code['No'], ('QUOTE', 'LOB'), False),
    ('Queries.XML', 'Policies Expiring from This Month On',
     lambda c, q: this_month(q, 'EXPDATE') and has_policy(q), ('QUOTE', 'EXPDATE'), False),
    ('Queries.XML', 'Policies Expired Last Month',
     lambda c, q: last_month(q, 'EXPDATE') and has_policy(q), ('QUOTE', 'EXPDATE'), False),
    ('Queries.XML', 'Auto Quotes with Violations', lambda c, q: q['LOB'] == AUTO and with_violations(q),
     ('QUOTE', 'SAVEDATE'), False),
    ('Queries.XML', 'Auto Quotes with Hybrid Vehicles', lambda c, q: with_hybrid(q), ('QUOTE', 'SAVEDATE'), False),
    ('Queries.XML', 'Homes Built Before 1950', lambda c, q: built_before_1950(q), ('QUOTE', 'SAVEDATE'), False),
    ('Queries.XML', 'Homes with Prior Losses', lambda c, q: q['LOB'] in (HOME, DWELLING) and with_losses(q),
     ('CLIENT', 'LAST'), False),
    ('Snap.XML', 'Quotes Saved', everything, ('QUOTE', 'SAVEDATE'), False),
    ('Snap.XML', 'Written Quotes', lambda c, q: q['MK_WRITTEN'] == written_code['Yes'], ('QUOTE', 'SAVEDATE'), False),
    ('Snap.XML', 'Quotes Not Written', lambda c, q: q['MK_WRITTEN'] == written_code['No'], ('QUOTE', 'SAVEDATE'),
     False),
    ('Snap.XML', 'Quotes by Line of Business', everything, ('QUOTE', 'LOB'), True),
    ('Snap.XML', 'Quotes by Agency Contact', everything, ('QUOTE', 'AGENCYCONT'), True),
    ('Snap.XML', 'Quotes by Carrier', everything, ('QUOTE', 'COMPANY'), True),
    ('Snap.XML', 'Personal Auto Quotes', lambda c, q: q['LOB'] == AUTO, ('QUOTE', 'SAVEDATE'), False),
    ('Snap.XML', 'With Violations', lambda c, q: with_violations(q), ('QUOTE', 'SAVEDATE'), False),
    ('Snap.XML', 'With Hybrid Vehicles', lambda c, q: with_hybrid(q), ('QUOTE', 'SAVEDATE'), False),
    ('Snap.XML', 'With Good Student Drivers', lambda c, q: with_good_student(q), ('QUOTE', 'SAVEDATE'), False),
    ('Snap.XML', 'Homeowners Quotes', lambda c, q: q['LOB'] == HOME, ('QUOTE', 'SAVEDATE'), False),
    ('Snap.XML', 'Dwelling Fire Quotes', lambda c, q: q['LOB'] == DWELLING, ('QUOTE', 'SAVEDATE'), False),
    ('Snap.XML', 'Homes Built Before 1950', lambda c, q: built_before_1950(q), ('QUOTE', 'SAVEDATE'), False),
    ('Snap.XML', 'Homes with Prior Losses', lambda c, q: with_losses(q), ('QUOTE', 'SAVEDATE'), False),
]

header = '\t'.join(quote_value(f['title']) for _, f in columns)

for file, title, select, (sort_table, sort_field), summary in reports:
    # Clients in file order, each client's quotes in file order.
    matched = []
    for c in clients:
        for q in quotes:
            if q['CUSTID'] == c['CLIENTID'] and select(c, q):
                values = [show(t, f, c if t == 'CLIENT' else q) for t, f in columns]
                matched.append(values)
    sort_index = next(i for i, (t, f) in enumerate(columns) if t == sort_table and f['name'] == sort_field)
    sort_def = columns[sort_index][1]
    kind = types[sort_table][sort_field][0]

    def key(values):
        v = values[sort_index]
        if kind == 'D':
            return datetime.datetime.strptime(v, '%m/%d/%Y').strftime('%Y%m%d') if v.strip() else ''
        return v.upper()

    # By the sort key, rows of one key by their text ignoring case (a summary shows only
    # the groups).
    def row_text(values):
        return '\t'.join(quote_value(v) for v in values)

    if summary:
        matched.sort(key=key)
    else:
        matched.sort(key=lambda values: (key(values), row_text(values).upper()))
    rows, totals = [], []
    n = 0
    for i, values in enumerate(matched):
        rows.append('\t'.join(quote_value(v) for v in values))
        n += 1
        group = values[sort_index].strip()
        if i + 1 < len(matched) and matched[i + 1][sort_index].strip().upper() == group.upper():
            continue
        if summary:
            totals.append('"%s"\t%d' % (group.replace('"', '""'), n))
        if sort_def['total']:
            rows += ['" "', '"  Total for %s: %d"' % (group.replace('"', '""'), n), '" "']
        n = 0
    if matched:
        if summary:
            rows = totals + [' ', '"Total for All"\t%d' % len(matched)]
        else:
            rows = [header] + rows
    print('#%s/%s' % (file, title))
    for r in rows:
        print(r)
