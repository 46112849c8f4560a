"""RT Plan data sets for the reader tests, written bare (no preamble, no file meta information),
each twice: <name>.i in implicit and <name>.e in explicit VR little endian.

Usage: rt_plan_reader_sets.py <folder>
"""
import copy
import sys

from pydicom.dataset import Dataset
from pydicom.filebase import DicomBytesIO
from pydicom.filereader import read_dataset
from pydicom.filewriter import write_dataset
from pydicom.sequence import Sequence

PAIRS = 80


def item(**kw):
    d = Dataset()
    for k, v in kw.items():
        setattr(d, k, v)
    return d


def leaves(pairs=PAIRS, a=-50.0, b=60.0):
    return [a] * pairs + [b] * pairs


def control_point(index, weight, **kw):
    cp = item(ControlPointIndex=index, CumulativeMetersetWeight=weight)
    for k, v in kw.items():
        setattr(cp, k, v)
    return cp


def positions(x=(-50, 60), y=(-40, 40), mlc=None):
    seq = []
    if x is not None:
        seq.append(item(RTBeamLimitingDeviceType='ASYMX', LeafJawPositions=list(x)))
    if y is not None:
        seq.append(item(RTBeamLimitingDeviceType='ASYMY', LeafJawPositions=list(y)))
    if mlc is not False:
        seq.append(item(RTBeamLimitingDeviceType='MLCX', LeafJawPositions=mlc if mlc is not None else leaves()))
    return seq


def beam(number, ncp=2, energy=6, **kw):
    b = item(BeamNumber=number, BeamName='B%d' % number, BeamType='STATIC', RadiationType='PHOTON',
             TreatmentMachineName='Ostrel HD', NumberOfWedges=0, NumberOfBlocks=0, NumberOfControlPoints=ncp)
    b.PrimaryFluenceModeSequence = [item(FluenceMode='STANDARD')]
    b.BeamLimitingDeviceSequence = [item(RTBeamLimitingDeviceType='ASYMX', NumberOfLeafJawPairs=1),
                                    item(RTBeamLimitingDeviceType='ASYMY', NumberOfLeafJawPairs=1),
                                    item(RTBeamLimitingDeviceType='MLCX', NumberOfLeafJawPairs=PAIRS)]
    first = control_point(0, 0, NominalBeamEnergy=energy, BeamLimitingDevicePositionSequence=positions(),
                          GantryAngle=0, GantryRotationDirection='NONE', BeamLimitingDeviceAngle=0,
                          PatientSupportAngle=0, IsocenterPosition=[0, 0, 0], SourceToSurfaceDistance=900)
    cps = [first] + [control_point(i, round(i / (ncp - 1), 6)) for i in range(1, ncp)]
    b.ControlPointSequence = cps
    for k, v in kw.items():
        setattr(b, k, v)
    return b


def plan(beams=None, fractions=30, metersets=None):
    ds = Dataset()
    ds.SpecificCharacterSet = 'ISO_IR 100'
    ds.SOPClassUID = '1.2.840.10008.5.1.4.1.1.481.5'
    ds.OperatorsName = 'Novak^Jan'
    ds.RTPlanLabel = 'Test'
    ds.RTPlanName = 'Ab'
    ds.DoseReferenceSequence = [item(DoseReferenceNumber=1, DoseReferenceStructureType='COORDINATES',
                                     DoseReferenceDescription='ICRU', DoseReferencePointCoordinates=[10, -20, -5],
                                     DoseReferenceType='TARGET', TargetPrescriptionDose=60)]
    beams = beams if beams is not None else [beam(1)]
    metersets = metersets or [100] * len(beams)
    refs = [item(BeamDose=1.0, BeamMeterset=m, ReferencedBeamNumber=b.BeamNumber) for b, m in zip(beams, metersets)]
    ds.FractionGroupSequence = [item(FractionGroupNumber=1, NumberOfFractionsPlanned=fractions,
                                     NumberOfBeams=len(beams), ReferencedBeamSequence=refs)]
    ds.BeamSequence = beams
    return ds


def undefined_lengths(ds):
    for elem in ds.iterall():
        if elem.VR == 'SQ':
            elem.is_undefined_length = True
            for i in elem.value:
                i.is_undefined_length_sequence_item = True
    return ds


def cases():
    c = {}
    c['base'] = plan()
    c['base_undefined'] = undefined_lengths(plan())
    p = plan(); p.RTPlanLabel = 'XY'; p.RTPlanName = 'AB'; c['tie'] = p
    p = plan(); p.FractionGroupSequence[0].ReferencedBeamSequence[0].BeamMeterset = 0; c['meterset_zero'] = p
    p = plan(); del p.FractionGroupSequence[0].ReferencedBeamSequence[0].BeamMeterset; c['meterset_missing'] = p
    p = plan()
    p.FractionGroupSequence[0].ReferencedBeamSequence[0].BeamDose = 2.0
    p.FractionGroupSequence.append(item(FractionGroupNumber=2, NumberOfFractionsPlanned=10, NumberOfBeams=1,
                                        ReferencedBeamSequence=[item(BeamDose=5.0, BeamMeterset=300,
                                                                     ReferencedBeamNumber=1)]))
    c['two_groups'] = p
    p = plan(); del p.DoseReferenceSequence[0].DoseReferencePointCoordinates; c['target_without_point'] = p
    p = plan(); p.DoseReferenceSequence[0].DoseReferencePointCoordinates = [1000, 1000, 0]; c['icru_outside'] = p
    p = plan()
    p.DoseReferenceSequence.append(item(DoseReferenceNumber=2, DoseReferenceStructureType='COORDINATES',
                                        DoseReferenceDescription='Rectum', DoseReferencePointCoordinates=[0, 10, 0],
                                        DoseReferenceType='ORGAN_AT_RISK', OrganAtRiskFullVolumeDose=20,
                                        OrganAtRiskMaximumDose=30))
    c['organ_at_risk'] = p
    for name, charset, text in (('utf8', 'ISO_IR 192', 'Žluť'.encode('utf-8')),
                                ('utf8_lower', 'iso_ir 192', 'Žluť'.encode('utf-8')),
                                ('latin1', 'ISO_IR 100', 'Müller'.encode('latin-1')),
                                ('no_charset', None, 'Müller'.encode('latin-1'))):
        p = plan()
        if charset is None:
            del p.SpecificCharacterSet
        else:
            p.add_new(0x00080005, 'CS', charset.encode('ascii'))
        p.BeamSequence[0].add_new(0x300A00C2, 'LO', text + (b' ' if len(text) % 2 else b''))
        c['charset_' + name] = p
    p = plan(); del p.FractionGroupSequence; c['no_fraction_groups'] = p
    # Beams and control points.
    c['dynamic_two'] = plan([beam(1, BeamType='DYNAMIC')])
    c['dynamic_two'].BeamSequence[0].ControlPointSequence[0].GantryAngle = 10
    c['dynamic_two'].BeamSequence[0].ControlPointSequence[1].GantryAngle = 30
    for name, mode, energy, rad in (('fff6', ('NON_STANDARD', 'FFF'), 6, 'PHOTON'),
                                    ('standard6', ('STANDARD', None), 6, 'PHOTON'),
                                    ('e64', ('STANDARD', None), 6.4, 'PHOTON'),
                                    ('e65', ('STANDARD', None), 6.5, 'PHOTON'),
                                    ('e75', ('STANDARD', None), 7.5, 'PHOTON'),
                                    ('electron9', ('STANDARD', None), 9, 'ELECTRON'),
                                    ('fff8', ('NON_STANDARD', 'FFF'), 8, 'PHOTON'),
                                    ('e20', ('STANDARD', None), 20, 'PHOTON')):
        b = beam(1, energy=energy, RadiationType=rad)
        m = item(FluenceMode=mode[0])
        if mode[1]:
            m.FluenceModeID = mode[1]
        b.PrimaryFluenceModeSequence = [m]
        c['unit_' + name] = plan([b])
    b = beam(1)
    lv = leaves(); lv[40] = -10.46; lv[PAIRS + 40] = 11.54; lv[41] = 10.25; lv[PAIRS + 41] = -11.75
    b.ControlPointSequence[0].BeamLimitingDevicePositionSequence = positions(mlc=lv)
    c['leaf_rounding'] = plan([b])
    square = [-20, -10, 20, -10, 20, 30, -20, 30]
    for name, pts, blocks, first_type in (('square4', square, 1, 'SHIELDING'),
                                          ('square5', square + square[:2], 1, 'SHIELDING'),
                                          ('two_apertures', square, 2, 'APERTURE')):
        b = beam(1, NumberOfBlocks=blocks)
        b.BlockSequence = [item(BlockTrayID='T1', BlockType=first_type if k == 0 else 'APERTURE',
                                BlockNumberOfPoints=len(pts) // 2, BlockData=pts) for k in range(blocks)]
        c['block_' + name] = plan([b])
    b = beam(1, energy=4, NumberOfBlocks=1)
    b.BlockSequence = [item(BlockTrayID='T1', BlockType='SHIELDING', BlockNumberOfPoints=4, BlockData=square)]
    c['block_sad800'] = plan([b])
    b = beam(1, NumberOfBlocks=1)
    b.BlockSequence = [item(BlockTrayID='T1', BlockType='SHIELDING', BlockNumberOfPoints=10, BlockData=square)]
    c['block_points_beyond_data'] = plan([b])
    b = beam(1, NumberOfBlocks=1)
    b.BlockSequence = [item(BlockTrayID='T1', BlockType='SHIELDING', BlockNumberOfPoints=100000000, BlockData=square)]
    c['block_points_huge'] = plan([b])
    ws = []
    for k, (wid, orientation) in enumerate((('EVW', 0), ('W45', 0), ('EW30', 90), ('EW30', 180), ('EW30', 270),
                                             ('EW30', 0), ('EW30', 2))):
        b = beam(k + 1, NumberOfWedges=1)
        b.WedgeSequence = [item(WedgeNumber=1, WedgeType='STANDARD', WedgeID=wid, WedgeAngle=30,
                                WedgeOrientation=orientation)]
        ws.append(b)
    c['wedges'] = plan(ws)
    b = beam(1, ncp=3, NumberOfWedges=1)
    b.WedgeSequence = [item(WedgeNumber=1, WedgeType='STANDARD', WedgeID='W60', WedgeAngle=60, WedgeOrientation=0)]
    for i, (pos, w) in enumerate((('IN', 0), ('IN', 0.4), ('OUT', 1.0))):
        cp = b.ControlPointSequence[i]
        cp.CumulativeMetersetWeight = w
        cp.WedgePositionSequence = [item(WedgePosition=pos, ReferencedWedgeNumber=1)]
    c['internal_wedge'] = plan([b])
    b = beam(1, ncp=4)
    for i, w in enumerate((0, 0.5, 0.5, 1.0)):
        b.ControlPointSequence[i].CumulativeMetersetWeight = w
        if i:
            b.ControlPointSequence[i].BeamLimitingDevicePositionSequence = positions()
    c['four_points'] = plan([b])
    c['cobalt'] = plan([beam(1, energy=1.25)], metersets=[2.0])
    for name, angle in (('p10', 10), ('m10', -10), ('zero', 0)):
        b = beam(1)
        b.ControlPointSequence[0].PatientSupportAngle = angle
        c['table_' + name] = plan([b])
    for ssd in (900, 1000):
        b = beam(1)
        b.ControlPointSequence[0].SourceToSurfaceDistance = ssd
        c['ssd%d' % ssd] = plan([b])
    # Items read within their own bounds.
    b = beam(1, ncp=3)
    b.ControlPointSequence[0].GantryAngle = 10
    b.ControlPointSequence[2].GantryAngle = 20
    b.ControlPointSequence[2].BeamLimitingDevicePositionSequence = positions(x=(-10, 15), y=(-12, 14), mlc=leaves(a=-10, b=15))
    c['gap_control_point'] = plan([b])
    p = plan([beam(1), beam(2), beam(3)], metersets=[100, 200, 300])
    del p.FractionGroupSequence[0].ReferencedBeamSequence[1].BeamMeterset
    c['gap_meterset'] = p
    for name, switch in (('cw', None), ('switch5', 5)):
        b = beam(1, ncp=8, BeamType='DYNAMIC')
        for i, cp in enumerate(b.ControlPointSequence):
            cp.GantryAngle = 10 * i
            if i:
                cp.BeamLimitingDevicePositionSequence = positions()
        b.ControlPointSequence[0].GantryRotationDirection = 'CW'
        if switch:
            b.ControlPointSequence[switch].GantryRotationDirection = 'CC'
        c['arc_' + name] = plan([b])
    b = beam(1)
    b.ControlPointSequence[0].BeamLimitingDevicePositionSequence = positions(mlc=leaves()[:-1])
    c['leaves_short'] = plan([b])
    for name, pairs in (('pairs_2000', 2000), ('pairs_max', 2147483647)):
        b = beam(1)
        b.BeamLimitingDeviceSequence[2].NumberOfLeafJawPairs = pairs
        c[name] = plan([b])
    for name, n in (('cp_five_of_four', 5), ('cp_billion', 1000000000)):
        b = beam(1, ncp=4 if n == 5 else 2)
        b.NumberOfControlPoints = n
        c[name] = plan([b])
    b = beam(1); del b.ControlPointSequence[0].IsocenterPosition
    c['no_isocentre'] = plan([b])
    b = beam(2); del b.ControlPointSequence[0].IsocenterPosition
    b.ControlPointSequence[0].SourceToSurfaceDistance = 1000
    c['isocentre_from_previous'] = plan([beam(1), b])
    c['isocentre_from_previous'].BeamSequence[0].ControlPointSequence[0].IsocenterPosition = [5, 10, 0]
    empty = beam(1)
    empty.BeamNumber = ''
    c['empty_beam_number'] = plan([empty, beam(2)])
    c['empty_beam_number'].FractionGroupSequence[0].ReferencedBeamSequence[0].ReferencedBeamNumber = 2
    b = beam(1, ncp=2)
    b.ControlPointSequence[1].ControlPointIndex = 2
    c['index_gap'] = plan([b])
    p = plan()
    del p.BeamSequence[0].BeamNumber
    p.BeamSequence[0].add_new(0x300A00C0, 'SH', '12a')
    c['beam_number_12a'] = p
    b = beam(1)
    b.BeamLimitingDeviceSequence[2].NumberOfLeafJawPairs = 60
    b.ControlPointSequence[0].BeamLimitingDevicePositionSequence = positions(mlc=leaves(60))
    c['mlc_60_pairs'] = plan([b])
    b = beam(1)
    b.ControlPointSequence[0].BeamLimitingDevicePositionSequence = positions(x=None, mlc=leaves(a=-20, b=20))
    c['no_x_jaws'] = plan([b])
    b = beam(1)
    b.ControlPointSequence[0].BeamLimitingDevicePositionSequence = positions(x=None, mlc=False)
    c['no_x_jaws_no_leaves'] = plan([b])
    p = plan()
    p.FractionGroupSequence.append(copy.deepcopy(p.FractionGroupSequence[0]))
    p.FractionGroupSequence[1].FractionGroupNumber = 2
    c['two_equal_groups'] = p
    c.update(pass_cases())
    c.update(other_system_cases())
    c.update(refusal_cases())
    return c


def refusal_cases():
    """Data sets the reader or the machine cannot take, each refused before a beam is read."""
    c = {}
    # A proton plan: its beams are in the Ion Beam Sequence, which a plan of photons never holds.
    p = plan()
    p.SOPClassUID = '1.2.840.10008.5.1.4.1.1.481.8'
    del p.BeamSequence
    ion = item(BeamNumber=1, BeamName='P1', BeamType='STATIC', RadiationType='PROTON', TreatmentMachineName='Gantry 1',
               TreatmentDeliveryType='TREATMENT', NumberOfWedges=0, NumberOfBlocks=0, NumberOfControlPoints=2,
               ScanMode='MODULATED', PrimaryDosimeterUnit='MU')
    ion.IonControlPointSequence = [
        item(ControlPointIndex=0, NominalBeamEnergy=150, CumulativeMetersetWeight=0, GantryAngle=90,
             IsocenterPosition=[0, 0, 0]),
        item(ControlPointIndex=1, NominalBeamEnergy=150, CumulativeMetersetWeight=1)]
    p.IonBeamSequence = [ion]
    c['refuse_ion_plan'] = p
    # A brachytherapy plan shares the RT Plan class: its application setups tell it apart.
    p = plan()
    del p.BeamSequence
    p.BrachyTreatmentTechnique = 'INTRACAVITARY'
    p.BrachyTreatmentType = 'HDR'
    p.SourceSequence = [item(SourceNumber=1, SourceType='POINT', SourceIsotopeName='Ir-192',
                             SourceIsotopeHalfLife=73.8, ReferenceAirKermaRate=40800,
                             SourceStrengthReferenceDate='20261201', SourceStrengthReferenceTime='120000')]
    channel = item(ChannelNumber=1, ChannelTotalTime=120, SourceMovementType='STEPWISE', NumberOfControlPoints=2,
                   ReferencedSourceNumber=1)
    channel.BrachyControlPointSequence = [
        item(ControlPointIndex=0, ControlPointRelativePosition=0, CumulativeTimeWeight=0),
        item(ControlPointIndex=1, ControlPointRelativePosition=0, CumulativeTimeWeight=1)]
    p.ApplicationSetupSequence = [item(ApplicationSetupType='FLETCHER', ApplicationSetupNumber=1,
                                       TotalReferenceAirKerma=0, ChannelSequence=[channel])]
    group = p.FractionGroupSequence[0]
    del group.ReferencedBeamSequence
    group.NumberOfBeams = 0
    group.NumberOfFractionsPlanned = 4
    group.NumberOfBrachyApplicationSetups = 1
    group.ReferencedBrachyApplicationSetupSequence = [item(ReferencedBrachyApplicationSetupNumber=1,
                                                           BrachyApplicationSetupDose=7)]
    c['refuse_brachy_plan'] = p
    p = plan(); p.SOPClassUID = '1.2.840.10008.5.1.4.1.1.481.6'; c['refuse_brachy_record'] = p
    p = plan(); del p.SOPClassUID; c['refuse_no_sop_class'] = p
    # Three fraction groups of 26, 10 and 13 fractions over beams 1-2, 3 and 4.
    p = plan([beam(1), beam(2), beam(3), beam(4)], fractions=26)
    refs = p.FractionGroupSequence[0].ReferencedBeamSequence
    p.FractionGroupSequence[0].ReferencedBeamSequence = refs[:2]
    p.FractionGroupSequence[0].NumberOfBeams = 2
    for number, fractions, ref in ((2, 10, refs[2]), (3, 13, refs[3])):
        p.FractionGroupSequence.append(item(FractionGroupNumber=number, NumberOfFractionsPlanned=fractions,
                                            NumberOfBeams=1, ReferencedBeamSequence=[ref]))
    c['refuse_three_groups'] = p
    # The second beam gives no energy: the first, which reads well, must not stay in the plan.
    b = beam(2)
    del b.ControlPointSequence[0].NominalBeamEnergy
    c['refuse_energy_missing'] = plan([beam(1), b])
    # An energy beyond any integer: refused as an energy, not as a failed conversion.
    c['refuse_energy_huge'] = plan([beam(1), beam(2, energy='1e10')])
    return c


def sequence_beam(weights, jaws=None, gantry=None, mlcs=None, leaves_too=True, **kw):
    """A beam of one control point per weight; jaws, gantry angles and leaf sets per control point
    where given (control points after the first carry only what is given for them)."""
    b = beam(1, ncp=len(weights), **kw)
    for i, cp in enumerate(b.ControlPointSequence):
        cp.CumulativeMetersetWeight = weights[i]
        if jaws is not None or mlcs is not None:
            x = jaws[i] if jaws is not None else (-50, 60)
            mlc = mlcs[i] if mlcs is not None else None if leaves_too else False
            if i == 0 or jaws is not None and jaws[i] != jaws[i - 1] or mlcs is not None:
                cp.BeamLimitingDevicePositionSequence = positions(x=x, mlc=mlc)
        if gantry is not None:
            cp.GantryAngle = gantry[i]
    return b


def pass_cases():
    c = {}
    c['pass_step_shoot'] = plan([sequence_beam([0, 0.3, 0.3, 0.7, 0.7, 1.0])])
    c['pass_sliding_window'] = plan([sequence_beam([0, 0.25, 0.5, 0.75, 1.0], BeamType='DYNAMIC',
                                                   mlcs=[leaves(a=-50 + 10 * i, b=-40 + 10 * i) for i in range(5)])])
    c['pass_arc'] = plan([sequence_beam([0, 0.5, 1.0], gantry=[0, 5.729578, 11.459156], BeamType='DYNAMIC')])
    c['pass_one_angle_dynamic'] = plan([sequence_beam([0, 0.5, 1.0], gantry=[0, 0, 0], BeamType='DYNAMIC',
                                                      mlcs=[leaves(a=-50 + 10 * i) for i in range(3)])])
    weights = [0, 0.5, 0.6, 0.7, 0.75, 0.75]
    moving_x1 = [(-50, 60), (-40, 60), (-30, 60), (-20, 60), (-20, 60), (-20, 60)]
    c['pass_wedge_x1'] = plan([sequence_beam(weights, leaves_too=False, jaws=moving_x1)])
    # The same field written with its leaves, open wider than the jaws.
    c['pass_wedge_x1_leaves'] = plan([sequence_beam(weights, jaws=moving_x1,
                                                    mlcs=[leaves(a=-70, b=80)] * len(weights))])
    c['pass_wedge_x2'] = plan([sequence_beam(weights, leaves_too=False, jaws=[(-50, 60), (-50, 50), (-50, 40), (-50, 30), (-50, 30),
                                                            (-50, 30)])])
    c['pass_wedge_both_same'] = plan([sequence_beam(weights, leaves_too=False, jaws=[(-50, 60), (-40, 50), (-40, 50), (-40, 50),
                                                                   (-40, 50), (-40, 50)])])
    c['pass_wedge_x1_then_x2'] = plan([sequence_beam(weights, leaves_too=False, jaws=[(-50, 60), (-40, 60), (-40, 50), (-40, 50),
                                                                    (-40, 50), (-40, 50)])])
    c['pass_wedge_last_pairs'] = plan([sequence_beam(weights, leaves_too=False, jaws=[(-50, 60), (-50, 60), (-50, 60), (-50, 60),
                                                                    (-40, 60), (-30, 60)])])
    b = beam(1, energy=9, RadiationType='ELECTRON')
    b.ControlPointSequence[0].BeamLimitingDevicePositionSequence = positions(x=(-50, 50), y=(-50, 50), mlc=False)
    b.ControlPointSequence[0].SourceToSurfaceDistance = 1000
    c['pass_electron'] = plan([b])
    b = beam(1)
    b.ControlPointSequence[0].BeamLimitingDevicePositionSequence = positions(x=(-40, 60), y=(-30, 50), mlc=False)
    c['pass_symmetric'] = plan([b])
    # A beam without control points gets no treatment unit.
    b = beam(1)
    b.NumberOfControlPoints = 0
    b.ControlPointSequence = []
    c['pass_no_control_points'] = plan([b])
    return c


def other_system_cases():
    """Plans written the way other planning systems write them."""
    c = {}
    # Undefined lengths; control points after the first hold only what changes; elements the
    # reader passes over (tolerance tables, patient setups, references, private elements).
    b = beam(1, ncp=4, ReferencedPatientSetupNumber=1, ToleranceTableNumber=1)
    b.ControlPointSequence[0].ReferencedDoseReferenceSequence = [
        item(ReferencedDoseReferenceNumber=1, CumulativeDoseReferenceCoefficient=0)]
    b.ControlPointSequence[1] = item(ControlPointIndex=1, CumulativeMetersetWeight=0.5)
    b.ControlPointSequence[2] = item(ControlPointIndex=2, CumulativeMetersetWeight=0.5,
                                     BeamLimitingDevicePositionSequence=[
                                         item(RTBeamLimitingDeviceType='MLCX', LeafJawPositions=leaves(a=-20, b=30))])
    b.ControlPointSequence[3] = item(ControlPointIndex=3, CumulativeMetersetWeight=1.0)
    b.add_new(0x00990010, 'LO', 'OTHER SYSTEM')
    b.add_new(0x00991001, 'LO', 'private beam value')
    p = plan([b])
    p.ToleranceTableSequence = [item(ToleranceTableNumber=1, GantryAngleTolerance=1, BeamLimitingDeviceAngleTolerance=1)]
    p.PatientSetupSequence = [item(PatientSetupNumber=1, PatientPosition='HFS', SetupTechnique='ISOCENTRIC')]
    p.ReferencedStructureSetSequence = [item(ReferencedSOPClassUID='1.2.840.10008.5.1.4.1.1.481.3',
                                             ReferencedSOPInstanceUID='1.2.826.0.1.3680043.2.1')]
    p.FractionGroupSequence[0].ReferencedDoseReferenceSequence = [item(ReferencedDoseReferenceNumber=1)]
    p.add_new(0x00990010, 'LO', 'OTHER SYSTEM')
    p.add_new(0x00991002, 'OB', b'\x01\x02\x03\x04')
    c['other_sparse'] = undefined_lengths(p)
    # No dose reference, no primary fluence mode, no beam meterset.
    p = plan()
    del p.DoseReferenceSequence
    del p.BeamSequence[0].PrimaryFluenceModeSequence
    del p.FractionGroupSequence[0].ReferencedBeamSequence[0].BeamMeterset
    c['other_minimal'] = p
    # Two fraction groups: the first decides fractions and dose; beam 2 only in the second.
    p = plan([beam(1), beam(2)])
    p.FractionGroupSequence[0].ReferencedBeamSequence = [item(BeamDose=1.5, BeamMeterset=100, ReferencedBeamNumber=1)]
    p.FractionGroupSequence[0].NumberOfBeams = 1
    p.FractionGroupSequence.append(item(FractionGroupNumber=2, NumberOfFractionsPlanned=5, NumberOfBeams=1,
                                        ReferencedBeamSequence=[item(BeamDose=3.0, BeamMeterset=250,
                                                                     ReferencedBeamNumber=2)]))
    c['other_two_groups'] = p
    # Step and shoot in pairs whose second control point carries only its weight.
    b = beam(1, ncp=6)
    for i, w in enumerate((0, 0.3, 0.3, 0.7, 0.7, 1.0)):
        if i % 2 == 0:
            cp = control_point(i, w, BeamLimitingDevicePositionSequence=[
                item(RTBeamLimitingDeviceType='MLCX', LeafJawPositions=leaves(a=-50 + 10 * i, b=60 - 5 * i))])
            if i == 0:
                first = b.ControlPointSequence[0]
                first.BeamLimitingDevicePositionSequence = positions(mlc=leaves())
                first.CumulativeMetersetWeight = 0
                continue
        else:
            cp = item(ControlPointIndex=i, CumulativeMetersetWeight=w)
        b.ControlPointSequence[i] = cp
    c['other_step_shoot_pairs'] = plan([b])
    # A sliding window: every control point moves the leaves.
    c['other_sliding_window'] = plan([sequence_beam([round(i / 9, 6) for i in range(10)], BeamType='DYNAMIC',
                                                    mlcs=[leaves(a=-60 + 10 * i, b=-50 + 10 * i) for i in range(10)])])
    # An arc of 180 control points clockwise from 182 to 180 degrees, the direction at control point 0 only.
    b = beam(1, ncp=180, BeamType='DYNAMIC')
    for i, cp in enumerate(b.ControlPointSequence):
        cp.GantryAngle = (182 + 2 * i) % 360
        if i:
            cp.CumulativeMetersetWeight = round(i / 179, 6)
    b.ControlPointSequence[0].GantryRotationDirection = 'CW'
    b.ControlPointSequence[-1].GantryRotationDirection = 'NONE'
    del b.ControlPointSequence[-1].GantryRotationDirection
    c['other_arc_180'] = plan([b], metersets=[358])
    # FFF; Co-60 in minutes with a table angle; names in UTF-8.
    b = beam(1)
    b.PrimaryFluenceModeSequence = [item(FluenceMode='NON_STANDARD', FluenceModeID='FFF')]
    c['other_fff'] = plan([b])
    b = beam(1, energy=1.25, RadiationType='PHOTON')
    b.ControlPointSequence[0].PatientSupportAngle = 10
    c['other_cobalt_table'] = plan([b], metersets=[1.5])
    p = plan()
    p.SpecificCharacterSet = 'ISO_IR 192'
    p.OperatorsName = 'Dvořák^Jiří'
    p.RTPlanLabel = 'Prostata'
    p.RTPlanName = 'Prostata – boost'
    p.BeamSequence[0].BeamName = 'Pole č. 1'
    p.BeamSequence[0].BeamDescription = 'Předozadní'
    c['other_utf8'] = p
    # An MLCY plan for an 80-pair collimator travelling along Y.
    b = beam(1, energy=7)
    b.PrimaryFluenceModeSequence = [item(FluenceMode='NON_STANDARD', FluenceModeID='FFF')]
    b.BeamLimitingDeviceSequence = [item(RTBeamLimitingDeviceType='ASYMX', NumberOfLeafJawPairs=1),
                                    item(RTBeamLimitingDeviceType='ASYMY', NumberOfLeafJawPairs=1),
                                    item(RTBeamLimitingDeviceType='MLCY', NumberOfLeafJawPairs=80)]
    b.ControlPointSequence[0].BeamLimitingDevicePositionSequence = [
        item(RTBeamLimitingDeviceType='ASYMX', LeafJawPositions=[-40, 40]),
        item(RTBeamLimitingDeviceType='ASYMY', LeafJawPositions=[-30, 50]),
        item(RTBeamLimitingDeviceType='MLCY', LeafJawPositions=[-30.0] * 80 + [50.0] * 80)]
    c['other_mlcy'] = plan([b])
    c.update(other_system_wedges())
    c.update(other_system_collimators())
    return c


def sparse(b):
    """Control points after the first hold only their index and weight."""
    for i in range(1, len(b.ControlPointSequence)):
        cp = b.ControlPointSequence[i]
        b.ControlPointSequence[i] = item(ControlPointIndex=cp.ControlPointIndex,
                                         CumulativeMetersetWeight=cp.CumulativeMetersetWeight)
    return b


def other_system_wedges():
    """Wedged beams written the way other planning systems write them: undefined lengths, the
    wedge position given where it changes only, wedge elements the reader passes over."""
    c = {}
    # A physical wedge by ID at orientations 90 and 270.
    ws = []
    for number, orientation in ((1, 90), (2, 270)):
        b = sparse(beam(number, NumberOfWedges=1))
        b.WedgeSequence = [item(WedgeNumber=1, WedgeType='STANDARD', WedgeID='W30', WedgeAngle=30,
                                WedgeFactor=0.75, WedgeOrientation=orientation, SourceToWedgeTrayDistance=600)]
        b.ControlPointSequence[0].WedgePositionSequence = [item(WedgePosition='IN', ReferencedWedgeNumber=1)]
        ws.append(b)
    c['other_wedge_physical'] = undefined_lengths(plan(ws, metersets=[120, 80]))
    # An internal motorised wedge in for 40 % of the meterset: first in, then out (the second
    # control point keeps the wedge in without saying so, the last keeps it out), or the open part
    # first.
    for name, first, then, switch in (('', 'IN', 'OUT', 0.4), ('_open_first', 'OUT', 'IN', 0.6)):
        b = sparse(beam(1, ncp=4, NumberOfWedges=1))
        b.WedgeSequence = [item(WedgeNumber=1, WedgeType='MOTORIZED', WedgeID='W60', WedgeAngle=60,
                                WedgeOrientation=0)]
        b.ControlPointSequence[0].WedgePositionSequence = [item(WedgePosition=first, ReferencedWedgeNumber=1)]
        for i, w in enumerate((0, switch, switch, 1.0)):
            b.ControlPointSequence[i].CumulativeMetersetWeight = w
        b.ControlPointSequence[2].WedgePositionSequence = [item(WedgePosition=then, ReferencedWedgeNumber=1)]
        c['other_wedge_internal' + name] = undefined_lengths(plan([b], metersets=[150]))
    # A Wedge ID the unit does not have.
    b = sparse(beam(1, NumberOfWedges=1))
    b.WedgeSequence = [item(WedgeNumber=1, WedgeType='DYNAMIC', WedgeID='DW60', WedgeAngle=60, WedgeOrientation=0)]
    b.ControlPointSequence[0].WedgePositionSequence = [item(WedgePosition='IN', ReferencedWedgeNumber=1)]
    c['other_wedge_unknown'] = undefined_lengths(plan([b]))
    return c


def jaws_only(b, x, y, types=('ASYMX', 'ASYMY')):
    """The beam's devices are two jaw pairs, set at the first control point."""
    b.BeamLimitingDeviceSequence = [item(RTBeamLimitingDeviceType=t, NumberOfLeafJawPairs=1) for t in types]
    b.ControlPointSequence[0].BeamLimitingDevicePositionSequence = [
        item(RTBeamLimitingDeviceType=types[0], LeafJawPositions=list(x)),
        item(RTBeamLimitingDeviceType=types[1], LeafJawPositions=list(y))]
    return b


def other_system_collimators():
    """Collimators other than the linac's own MLC, written the way other planning systems write them."""
    c = {}
    # A collimator of 60 leaf pairs on a linac of 80: a static beam and a step-and-shoot beam.
    pairs = 60
    static = sparse(beam(1))
    static.BeamLimitingDeviceSequence[2].NumberOfLeafJawPairs = pairs
    static.ControlPointSequence[0].BeamLimitingDevicePositionSequence = positions(mlc=leaves(pairs, -30, 40))
    steps = sparse(beam(2, ncp=4))
    steps.BeamLimitingDeviceSequence[2].NumberOfLeafJawPairs = pairs
    steps.ControlPointSequence[0].BeamLimitingDevicePositionSequence = positions(x=(-20, 30), mlc=leaves(pairs, -20, 30))
    for i, w in enumerate((0, 0.5, 0.5, 1.0)):
        steps.ControlPointSequence[i].CumulativeMetersetWeight = w
    steps.ControlPointSequence[2].BeamLimitingDevicePositionSequence = [
        item(RTBeamLimitingDeviceType='MLCX', LeafJawPositions=leaves(pairs, -10, 20))]
    c['other_mlc_60_pairs'] = undefined_lengths(plan([static, steps]))
    # Electron beams with their applicator: one at SSD 1000, one isocentric 80 mm deep.
    es = []
    for number, half, applicator, ssd in ((1, 50, 'A10', 1000), (2, 70, 'A15', 920)):
        b = sparse(jaws_only(beam(number, energy=9, RadiationType='ELECTRON'), (-half, half), (-half, half),
                             types=('X', 'Y')))
        b.ApplicatorSequence = [item(ApplicatorID=applicator, ApplicatorType='ELECTRON_SQUARE')]
        b.ControlPointSequence[0].SourceToSurfaceDistance = ssd
        es.append(b)
    c['other_electron'] = undefined_lengths(plan(es, metersets=[200, 250]))
    # A unit with symmetric jaws: one beam written with symmetric jaws, one with asymmetric ones.
    c['other_symmetric'] = undefined_lengths(plan([
        sparse(jaws_only(beam(1), (-45, 45), (-35, 35), types=('X', 'Y'))),
        sparse(jaws_only(beam(2), (-40, 60), (-30, 50)))]))
    return c


def encoded(ds, implicit):
    fp = DicomBytesIO()
    fp.is_little_endian = True
    fp.is_implicit_VR = implicit
    write_dataset(fp, ds)
    return fp.getvalue()


def main():
    folder = sys.argv[1]
    for name, ds in cases().items():
        for suffix, implicit in (('i', True), ('e', False)):
            data = encoded(copy.deepcopy(ds), implicit)
            # The plans of other systems must be what they claim: pydicom reads each back into
            # the same data set, undefined lengths and all.
            if name.startswith('other_') and encoded(read_dataset(DicomBytesIO(data), implicit, True), implicit) != data:
                sys.exit('%s.%s does not read back unchanged' % (name, suffix))
            with open('%s/%s.%s' % (folder, name, suffix), 'wb') as f:
                f.write(data)


if __name__ == '__main__':
    main()
